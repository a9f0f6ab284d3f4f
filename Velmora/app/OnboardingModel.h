#pragma once

#include "platform/PrivacyConsents.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// What the onboarding screen shows, decided without widgets.
class OnboardingModel {
public:
    struct Feature {
        QString symbol;
        QString title;
        QString text;
    };

    // The three rows that introduce the app, in order.
    static const QList<Feature>& features();

    // What the bottom of the screen offers for a Contacts status: the button that asks, or, once the user
    // has refused (or access is restricted), the way to the settings.
    enum class Access { askButton, turnedOff };
    static Access access(ContactsAuthorization status);

    // The ask button's title while the request runs and otherwise.
    static QString askButtonTitle(bool working);

    // Where "Open Settings" goes: the Contacts page of the privacy settings.
    static QUrl contactsSettingsURL();
    // The Automation page, where Messages is allowed.
    static QUrl automationSettingsURL();

    // Which page of our privacy settings a settings link opens; nothing for any other link.
    enum class SettingsPage { contacts, automation };
    static std::optional<SettingsPage> settingsPage(const QUrl& url);
};
