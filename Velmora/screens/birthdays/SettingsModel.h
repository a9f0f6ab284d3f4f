#pragma once

#include "model/AppAppearance.h"
#include "model/BirthdayContact.h"

#include <QStringList>
#include <QTime>

#include <functional>
#include <optional>

class AppStore;
struct AppSettings;

// What the settings screen shows and what each of its controls writes, without widgets. The model keeps no
// copy of the settings: it reads the store's afresh and writes each change back at once, one field at a
// time, through the store's settings write (save, schedule step, sync push).
class SettingsModel {
public:
    // The login item as the screen reaches it.
    struct LoginItemAccess {
        std::function<bool()> isEnabled;        // default: LoginItem().status() is enabled
        std::function<void(bool)> setEnabled;   // default: MessageSender::setLaunchAtLogin
    };

    explicit SettingsModel(AppStore& store, LoginItemAccess loginItem = {});

    // --- Birthday message ---
    QTime sendTime() const;
    void setSendTime(const QTime& time);
    QString defaultMessage() const;
    void setDefaultMessage(const QString& message);
    // The default message filled in for the first person of the list, or a sample person without one, at
    // that person's next birthday.
    QString previewText() const;
    // The same for a message being typed.
    QString previewText(const QString& message) const;
    // Whether someone's birthday is today: a default message written now would be sent as it stands, so
    // the editors hold their typing until the edit ends.
    bool birthdayToday() const;
    // The list's first person, or "Alex Rivera" born 1 June 1990.
    BirthdayContact previewPerson() const;

    qsizetype extraMessageCount() const;
    // Empty text when there is no version at that position.
    QString extraMessage(qsizetype index) const;
    // Writes nothing when the position no longer exists.
    void setExtraMessage(qsizetype index, const QString& text);
    // Removing the last version leaves no list at all.
    void removeExtraMessage(qsizetype index);
    void addExtraMessage();
    static QString newVersionText();
    QString messageFooter() const;

    // --- Heads-up ---
    static QStringList headsUpTitles();
    // The option of the stored number of days; none when it matches no option.
    std::optional<int> headsUpIndex() const;
    void setHeadsUpIndex(int index);
    static QString headsUpFooter();

    // --- Sending ---
    bool sendingEnabled() const;
    void setSendingEnabled(bool enabled);
    // The "this computer sends" switch only shows while sending is on; its setting stays either way.
    bool showsComputerSendsSwitch() const;
    bool computerSends() const;
    void setComputerSends(bool sends);
    QString sendingFooter() const;
    // Whether a phone carries the texts (default: the phone chosen through KDE Connect).
    void setPhoneChosen(std::function<bool()> phoneChosen) { m_phoneChosen = std::move(phoneChosen); }

    // The login switch, as read from the login item when the model was made and after each change.
    bool launchAtLogin() const { return m_launchAtLogin; }
    // Registers or unregisters the login item, then reads back what it really is.
    void setLaunchAtLogin(bool on);

    // --- Who gets texts ---
    bool includeNewContacts() const;
    void setIncludeNewContacts(bool include);
    // "2 on": the accounts read from Contacts that are switched on.
    QString accountsValue() const;

    // --- Appearance ---
    AppAppearance appearance() const;
    void setAppearance(AppAppearance appearance);
    static QString appearanceTitle(AppAppearance appearance);

    // What the settings screen passes to the feedback form.
    static QString appName();
    static QStringList feedbackTopics();

private:
    void write(const std::function<void(AppSettings&)>& change);

    AppStore& m_store;
    LoginItemAccess m_loginItem;
    bool m_launchAtLogin = false;
    std::function<bool()> m_phoneChosen;
};
