#pragma once

#include "model/RawContact.h"
#include "screens/holidays/SortChoice.h"

#include <QList>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <optional>

class AppStore;
class Circles;

// The sorting screen's decisions: the queue of contacts still to sort, filing the front one by key, drag
// or button, and undoing this screen's filings. A filing that could not be stored is said so and the
// contact stays in front.
class SortPeoplePresenter : public QObject {
    Q_OBJECT

public:
    SortPeoplePresenter(Circles& circles, AppStore& store, QObject* parent = nullptr);
    // Files what the keys asked for and has not been filed yet, so leaving the screen loses no choice.
    ~SortPeoplePresenter() override;

    // How long a card flies off after an arrow key before it is filed.
    static constexpr int keyDelayMs = 150;
    // How far a drag must go to file.
    static constexpr qreal dragThreshold = 60;

    // Contacts to sort: those with a card birthday first, each part by name (case ignored, the locale's
    // order), ties in the store's order.
    QList<RawContact> queue() const;
    const QList<RawContact>& history() const { return m_history; }
    QSizeF drag() const { return m_drag; }
    void setDrag(QSizeF drag);
    // Why the last filing failed; empty after one that worked.
    const QString& error() const { return m_error; }

    // "12 left"
    QString countLine() const;
    // "2 family, 0 friends, 1 work. New contacts show up here to sort."
    QString finishedMessage() const;

    // Files the contact; false (with error()) when the choice could not be stored.
    bool choose(SortChoice choice, const RawContact& contact);
    // Files the front contact at once (a button, a drag let go); false with nothing to sort or when it
    // could not be stored. A key's filing of that contact still waiting for its fling was asked for
    // earlier: this one replaces it.
    bool chooseFront(SortChoice choice);
    // The arrow-key path: false (ignored) with nothing to sort; otherwise flings the front card and files
    // that contact after keyDelayMs.
    bool keyPressed(SortChoice choice);
    // The drag path: files the front contact when the drag went far enough, then centres the card.
    void dragEnded(QSizeF translation);
    static std::optional<SortChoice> dragHint(QSizeF drag);
    static std::optional<SortChoice> dragChoice(QSizeF translation);
    // Takes back the latest filing asked for here: a key's filing still waiting for its fling is dropped
    // (nothing was filed yet); otherwise the latest filing made is undone; nothing without one.
    void undo();

signals:
    // Anything the screen shows may have changed.
    void changed();

private:
    struct Pending {
        quint64 serial;
        SortChoice choice;
        RawContact contact;
    };
    // Files the key's filing with this serial, unless a later action has replaced or undone it.
    void filePending(quint64 serial);
    void fileNow(const Pending& pending);

    Circles& m_circles;
    AppStore& m_store;
    QList<RawContact> m_history;
    QList<Pending> m_pending;
    quint64 m_nextSerial = 0;
    QSizeF m_drag;
    QString m_error;
};
