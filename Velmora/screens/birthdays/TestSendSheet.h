#pragma once

#include "screens/birthdays/TestSendModel.h"

#include <QDateTime>
#include <QDialog>

#include <optional>

class AppStore;
class MessageBubble;
class PhoneLink;
struct PhoneMessage;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ScrollingPage;

// "Test text": the user types a phone number and sends the default birthday message, filled in for a
// sample person, to it through Messages, to see that sending from this computer works. The sheet stays
// open after a send and shows the outcome, and for a text handed to the phone, what the phone then reports;
// nothing is recorded anywhere. The send never waits on the window.
class TestSendSheet : public QDialog {
    Q_OBJECT
public:
    using SendFunction = TestSendModel::SendFunction;

    // send: how the text goes out (default: MessageSender::sendAsync through the app's Messages); phone: whose
    // reports tell what became of a text handed to it (default with the default send: PhoneLink::shared()).
    explicit TestSendSheet(AppStore& store, SendFunction send = {}, QWidget* parent = nullptr, PhoneLink* phone = nullptr);

    // A new sheet, window-modal over parent's window, deleted when closed. Each presentation starts with
    // an empty number and no result.
    static TestSendSheet* present(AppStore& store, QWidget* parent, SendFunction send = {}, PhoneLink* phone = nullptr);

    QString number() const;
    std::optional<QString> result() const { return m_result; }
    // What "Send" would send right now.
    QString previewText() const;

    static constexpr int minimumWidth = 420;
    static constexpr int minimumHeight = 320;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void send();
    void showResult(const QString& text);
    void onPhoneReport(const PhoneMessage& message);
    void updatePreview();
    void updateSendEnabled();
    void growToContent();

    AppStore& m_store;
    SendFunction m_send;
    std::optional<QString> m_result;
    // The text handed to the phone whose report is awaited.
    struct Awaited {
        QString handle;
        QString text;
        QDateTime since;
    };
    std::optional<Awaited> m_awaited;
    quint64 m_sends = 0;

    ScrollingPage* m_page = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QLineEdit* m_number = nullptr;
    MessageBubble* m_preview = nullptr;
    QWidget* m_resultSection = nullptr;
    QLabel* m_resultLabel = nullptr;
    QPushButton* m_sendButton = nullptr;
    QPushButton* m_doneButton = nullptr;
};
