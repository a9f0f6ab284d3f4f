#pragma once

#include "screens/birthdays/HistoryPresenter.h"

#include <QTimer>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class AppStore;
class Card;
class FriendlyEmpty;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The "Sent texts" screen: every attempt the sent log holds, newest first, with who, when, what and how it
// went, and "Clear" to empty the log. Follows the log live; a new attempt adds one row at the top.
class HistoryView : public QWidget {
    Q_OBJECT

public:
    explicit HistoryView(AppStore& store, QWidget* parent = nullptr);

    QPushButton* clearButton() const { return m_clear; }
    // The question "Clear" asks before it empties the log; null while none is open.
    QMessageBox* clearConfirmation() const { return m_confirmation; }
    FriendlyEmpty* emptyState() const { return m_empty; }
    // The rows shown, top first.
    QList<QWidget*> rows() const { return m_rows; }
    const QList<HistoryPresenter::Entry>& entries() const { return m_entries; }

signals:
    void rebuilt();

private:
    void rebuild();
    void confirmClear();
    QWidget* makeRow(const HistoryPresenter::Entry& entry);

    static constexpr int avatarSize = 36;

    AppStore& m_store;
    HistoryPresenter m_presenter;
    QTimer m_rebuildTimer;
    QPushButton* m_clear;
    QPointer<QMessageBox> m_confirmation;
    QScrollArea* m_scroll;
    Card* m_card = nullptr;
    QVBoxLayout* m_list;
    FriendlyEmpty* m_empty;
    QList<HistoryPresenter::Entry> m_entries;
    QList<QWidget*> m_rows;
};
