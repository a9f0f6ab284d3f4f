#pragma once

#include "screens/birthdays/TestSendModel.h"

#include <QDialog>

#include <optional>

class AppStore;
class MessageBubble;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ScrollingPage;

// "Test text": the user types a phone number and sends the default birthday message, filled in for a
// sample person, to it through Messages, to see that sending from this computer works. The sheet stays
// open after a send and shows the outcome; nothing is recorded anywhere.
class TestSendSheet : public QDialog {
    Q_OBJECT
public:
    using SendFunction = TestSendModel::SendFunction;

    // send: how the text goes out (default: MessageSender::send through the app's Messages).
    explicit TestSendSheet(AppStore& store, SendFunction send = {}, QWidget* parent = nullptr);

    // A new sheet, window-modal over parent's window, deleted when closed. Each presentation starts with
    // an empty number and no result.
    static TestSendSheet* present(AppStore& store, QWidget* parent, SendFunction send = {});

    QString number() const;
    std::optional<QString> result() const { return m_result; }
    // What "Send" would send right now.
    QString previewText() const;

    static constexpr int minimumWidth = 420;
    static constexpr int minimumHeight = 320;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void send();
    void updatePreview();
    void updateSendEnabled();
    void growToContent();

    AppStore& m_store;
    SendFunction m_send;
    std::optional<QString> m_result;

    ScrollingPage* m_page = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QLineEdit* m_number = nullptr;
    MessageBubble* m_preview = nullptr;
    QWidget* m_resultSection = nullptr;
    QLabel* m_resultLabel = nullptr;
    QPushButton* m_sendButton = nullptr;
    QPushButton* m_doneButton = nullptr;
};
