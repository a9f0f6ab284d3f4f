/*
 * Holds the onboarding screen's content and decisions as plain functions: the feature rows, which
 * access block a Contacts status calls for, the ask button's title, and the settings links. The
 * two URL builders and settingsPage share the scheme and pane constants, so a URL built here
 * parses back to its own page.
 */
#include "app/OnboardingModel.h"

namespace {

const QString settingsScheme = QStringLiteral("x-apple.systempreferences");
const QString securityPane = QStringLiteral("com.apple.preference.security");

} // namespace

const QList<OnboardingModel::Feature>& OnboardingModel::features()
{
    // Built on the first call and returned by reference, so every caller shares the one list.
    static const QList<Feature> rows = {
        {QStringLiteral("person.2.fill"), QStringLiteral("Uses your contacts"),
         QStringLiteral("Reads the address books in ~/.local/share/contacts on this computer and stays up to date.")},
        {QStringLiteral("clock.fill"), QStringLiteral("Sends on time"),
         QStringLiteral("Pick a time and a message once. Customize anyone you like.")},
        {QStringLiteral("lock.fill"), QStringLiteral("Private"), QStringLiteral("Your contacts never leave your device.")},
    };
    return rows;
}

OnboardingModel::Access OnboardingModel::access(ContactsAuthorization status)
{
    // Not determined and authorized both keep the ask button; only a refusal or a restriction
    // leads to the settings path.
    switch (status) {
    case ContactsAuthorization::restricted:
    case ContactsAuthorization::denied:
        return Access::turnedOff;
    case ContactsAuthorization::notDetermined:
    case ContactsAuthorization::authorized:
        break;
    }
    return Access::askButton;
}

QString OnboardingModel::askButtonTitle(bool working)
{
    return working ? QStringLiteral("One moment…") : QStringLiteral("Get Started");
}

QUrl OnboardingModel::contactsSettingsURL()
{
    return QUrl(settingsScheme + u':' + securityPane + QStringLiteral("?Privacy_Contacts"));
}

QUrl OnboardingModel::automationSettingsURL()
{
    return QUrl(settingsScheme + u':' + securityPane + QStringLiteral("?Privacy_Automation"));
}

std::optional<OnboardingModel::SettingsPage> OnboardingModel::settingsPage(const QUrl& url)
{
    // A link counts only with exactly this scheme and path, and the query is compared whole, so
    // any extra parameter gives nothing.
    if (url.scheme() != settingsScheme || url.path() != securityPane)
        return std::nullopt;
    const QString anchor = url.query();
    if (anchor == QLatin1String("Privacy_Contacts"))
        return SettingsPage::contacts;
    if (anchor == QLatin1String("Privacy_Automation"))
        return SettingsPage::automation;
    return std::nullopt;
}
