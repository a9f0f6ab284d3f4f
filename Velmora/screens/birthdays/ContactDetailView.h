#pragma once

#include "screens/birthdays/ContactDetailModel.h"

#include <QWidget>

class ActionRow;
class Avatar;
class CountdownPill;
class MessageBubble;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class SegmentedControl;
class QPlainTextEdit;
class QPushButton;
class TimeField;
class TokenChips;

// One person's page: whether they get a birthday text, which number, their own time, message and note,
// "Send this text now", and changing or removing a birthday the app keeps. Every control writes at once.
// The page re-reads the person on every change of the store and closes itself when they are gone.
class ContactDetailView : public QWidget {
    Q_OBJECT
public:
    ContactDetailView(AppStore& store, const QString& contactID, QWidget* parent = nullptr);
    // send: how "Send this text now" sends (tests).
    ContactDetailView(AppStore& store, const QString& contactID, ContactDetailModel::SendNow send,
                      QWidget* parent = nullptr);

    const ContactDetailModel& model() const { return m_model; }

    static constexpr int maximumColumnWidth = 620;

signals:
    // The person left the store; the page takes itself off its navigation stack.
    void closed();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildTextsCard();
    QWidget* buildSections();
    QWidget* buildActionsCard();
    void reload();
    void reloadPhones(const BirthdayContact& person);
    void confirmSend();
    void changeBirthday();
    void closePage();

    AppStore& m_store;
    ContactDetailModel m_model;
    bool m_closing = false;
    bool m_closedSignalled = false;

    Avatar* m_avatar = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_dateLine = nullptr;
    CountdownPill* m_pill = nullptr;

    QCheckBox* m_toggle = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_phonePicker = nullptr;
    QComboBox* m_phones = nullptr;
    QWidget* m_noPhone = nullptr;

    QWidget* m_sections = nullptr;
    SegmentedControl* m_timeChoice = nullptr;
    QWidget* m_sendAtRow = nullptr;
    TimeField* m_sendAt = nullptr;
    SegmentedControl* m_messageChoice = nullptr;
    QPlainTextEdit* m_message = nullptr;
    TokenChips* m_chips = nullptr;
    MessageBubble* m_preview = nullptr;
    QPlainTextEdit* m_note = nullptr;

    ActionRow* m_sendNow = nullptr;
    QLabel* m_sendResult = nullptr;
    QWidget* m_birthdayActions = nullptr;
    ActionRow* m_change = nullptr;
    QWidget* m_removeDivider = nullptr;
    ActionRow* m_remove = nullptr;
};
