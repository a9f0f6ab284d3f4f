#pragma once

#include "app/OnboardingModel.h"

#include <QUrl>
#include <QWidget>

#include <functional>

class AppStore;
class PrivacyConsents;
class QLabel;
class QPushButton;

// The first screen of a new user: the app in three rows and the request for Contacts access. The window
// shows it for as long as the store has no access. "Get Started" runs the store's access request; once the
// user has refused, the screen says so and "Open Settings" opens the privacy settings at Contacts.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    using URLOpener = std::function<void(const QUrl&)>;

    // consents: where the Contacts status is read, each time the screen is brought up to date.
    // openURL: how settings links are opened (default: openSettingsURL).
    explicit OnboardingView(AppStore& store, QWidget* parent = nullptr);
    OnboardingView(AppStore& store, PrivacyConsents& consents, URLOpener openURL = {}, QWidget* parent = nullptr);

    // True while the access request started by "Get Started" runs.
    bool working() const { return m_working; }

    // Opens our privacy settings at the page a settings link names; false for any other link.
    static bool openSettingsURL(const QUrl& url, QWidget* parent = nullptr);

    static constexpr int spacing = 28;
    static constexpr int padding = 32;
    static constexpr int maximumWidth = 560;
    static constexpr int badgeSize = 110;

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* featureList();
    QWidget* accessBlock();
    void getStarted();
    void openSettings();
    void updateAccess();

    AppStore& m_store;
    PrivacyConsents& m_consents;
    URLOpener m_openURL;
    bool m_working = false;

    QWidget* m_askBlock = nullptr;
    QPushButton* m_getStarted = nullptr;
    QWidget* m_turnedOffBlock = nullptr;
    QPushButton* m_openSettings = nullptr;
};
