#pragma once

#include "app/DeliverySetupModel.h"
#include "screens/birthdays/TestSendSheet.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class AppStore;
class PhoneChooser;
class PhoneLink;
class QBoxLayout;
class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

// "Almost done": the second first-run screen. It checks on demand that the app may control Messages,
// lets the user choose the phone (paired through KDE Connect) that carries the texts, takes the choice of
// starting at login, offers a test text once Messages is allowed, and "Done" applies the login choice and
// records in the settings that setup is complete. Each visit starts afresh.
class DeliverySetupView : public QWidget {
    Q_OBJECT
public:
    // What the screen reaches outside itself; empty members use the app's own.
    struct Services {
        std::function<QFuture<MessageSender::Check>()> checkMessages; // MessageSender::checkMessages()
        std::function<void(bool)> setLaunchAtLogin; // MessageSender::setLaunchAtLogin(on)
        TestSendSheet::SendFunction send;           // the test sheet's sender: MessageSender::send
        std::function<void(const QUrl&)> openURL;   // settings links: OnboardingView::openSettingsURL
        PhoneLink* phone = nullptr;                 // the phones paired through KDE Connect: PhoneLink::shared()
    };

    explicit DeliverySetupView(AppStore& store, QWidget* parent = nullptr);
    DeliverySetupView(AppStore& store, Services services, QWidget* parent = nullptr);

    const DeliverySetupModel& state() const { return m_state; }
    PhoneChooser* phoneChooser() const { return m_phones; }
    // The test text sheet while it is up.
    TestSendSheet* testSheet() const { return m_sheet; }

    static constexpr int spacing = 26;
    static constexpr int padding = 32;
    static constexpr int badgeSize = 90;
    // In a window too short for the full screen: no badge, tighter spacing, Done beside the test button.
    static constexpr int compactSpacing = 12;
    static constexpr int compactPadding = 16;
    bool isCompact() const { return m_compact; }

signals:
    // The layout switched between the full and the compact one.
    void layoutChosen(bool compact);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* messagesCard();
    QWidget* phoneCard();
    QWidget* loginCard();
    void checkMessages();
    void showTest();
    void done();
    void updateState();
    int contentHeight(int width) const;
    void setCompact(bool compact);
    void fitHeight();

    // What the last choice of layout was made for: the page's size and the height of its content.
    struct Fit {
        int width = -1;
        int height = -1;
        bool compact = false;
        int content = -1;
        bool operator==(const Fit&) const = default;
    };
    // How much room the full layout must leave before it replaces the compact one.
    static constexpr int fitMargin = 12;

    AppStore& m_store;
    Services m_services;
    DeliverySetupModel m_state;

    QPushButton* m_checkButton = nullptr;
    QWidget* m_allowed = nullptr;
    QLabel* m_hint = nullptr;
    PhoneChooser* m_phones = nullptr;
    QCheckBox* m_loginSwitch = nullptr;
    QPushButton* m_testButton = nullptr;
    QPushButton* m_doneButton = nullptr;
    QPointer<TestSendSheet> m_sheet;
    QWidget* m_stack = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_badge = nullptr;
    QBoxLayout* m_actions = nullptr;
    bool m_compact = false;
    Fit m_lastFit;
    bool m_fitQueued = false;
    quint64 m_checkGeneration = 0;
};
