/*
 * The settings screen's model, without widgets: each getter reads the store's settings at the
 * moment it is called, and each setter goes through write, which copies the settings, changes one
 * field in a lambda and hands the whole copy back to the store. The login item and the phone test
 * are injected functions; an empty one falls back to the platform login item, MessageSender or the
 * shared PhoneLink, so the model runs without either. Previews fill a message in for the list's
 * first person, or for a sample, using the store's clock and calendar. Heads-up choices map to
 * stored day counts through one fixed table.
 */
#include "screens/birthdays/SettingsModel.h"

#include "screens/birthdays/TestSendModel.h"
#include "model/AppSettings.h"
#include "model/MessageTemplate.h"
#include "platform/LoginItem.h"
#include "platform/PhoneLink.h"
#include "screens/birthdays/ContactAccountsModel.h"
#include "sending/MessageSender.h"
#include "store/AppStore.h"

namespace {

// The heads-up options and the number of days each stores; "Off" stores nothing.
struct HeadsUpOption {
    // Shown in the heads-up picker in table order.
    const char* title;
    // No value means "Off"; the stored headsUpDays is then empty too.
    std::optional<qint64> days;
};
// A picker position is an index into this table, so reordering it changes what each stored index
// means. A stored count missing here, such as 2 days, matches no option.
constexpr HeadsUpOption headsUpOptions[] = {
    {"Off", std::nullopt}, {"1 day before", 1}, {"3 days before", 3}, {"1 week before", 7},
};

} // namespace

SettingsModel::SettingsModel(AppStore& store, LoginItemAccess loginItem)
    : m_store(store)
    , m_loginItem(std::move(loginItem))
{
    // Each function is filled in separately, so a caller may replace only one of them.
    if (!m_loginItem.isEnabled)
        m_loginItem.isEnabled = [] { return LoginItem().status() == LoginItem::Status::enabled; };
    if (!m_loginItem.setEnabled)
        m_loginItem.setEnabled = [](bool on) { MessageSender::setLaunchAtLogin(on); };
    // Read once here; later changes are only seen through setLaunchAtLogin.
    m_launchAtLogin = m_loginItem.isEnabled();
}

// Every setter passes through here, so one change still sends every other field back as it was
// read an instant before.
void SettingsModel::write(const std::function<void(AppSettings&)>& change)
{
    AppSettings settings = m_store.settings();
    change(settings);
    m_store.setSettings(settings);
}

QTime SettingsModel::sendTime() const
{
    // Stored and synced times are taken as they come; one out of range still shows as a time of day.
    const SendTime& time = m_store.settings().defaultTime;
    // The double modulo keeps negative totals in range, since C++ % keeps the sign. Hour 25,
    // minute 30 gives 1530, then 90, so 01:30; hour -1, minute 0 gives -60, then 1380, so 23:00.
    const qint64 minutes = ((time.hour * 60 + time.minute) % (24 * 60) + 24 * 60) % (24 * 60);
    return QTime(int(minutes / 60), int(minutes % 60));
}

void SettingsModel::setSendTime(const QTime& time)
{
    // Only hour and minute are stored; any seconds are dropped.
    write([&time](AppSettings& s) { s.defaultTime = SendTime{time.hour(), time.minute()}; });
}

QString SettingsModel::defaultMessage() const
{
    return m_store.settings().defaultMessage;
}

void SettingsModel::setDefaultMessage(const QString& message)
{
    write([&message](AppSettings& s) { s.defaultMessage = message; });
}

BirthdayContact SettingsModel::previewPerson() const
{
    // The first contact in the store's order.
    if (!m_store.contacts().isEmpty())
        return m_store.contacts().first();
    BirthdayContact sample = TestSendModel::samplePerson();
    // The sample is given a fixed id.
    sample.id = QStringLiteral("sample");
    return sample;
}

QString SettingsModel::previewText() const
{
    return previewText(defaultMessage());
}

QString SettingsModel::previewText(const QString& message) const
{
    const BirthdayContact person = previewPerson();
    // Read once, so the next birthday and the rendering use the same calendar.
    const Calendar calendar = m_store.calendar();
    return renderMessageTemplate(message, person, person.nextBirthday(m_store.now(), calendar), calendar);
}

bool SettingsModel::birthdayToday() const
{
    // The list runs in order of next birthday, so today's come first, after yesterday's until the list is
    // built again past midnight.
    const QDateTime now = m_store.now();
    const Calendar calendar = m_store.calendar();
    for (const BirthdayContact& person : m_store.contacts()) {
        // Yesterday's birthdays are next due in 364 or 365 days, so they are passed over. Days
        // [365, 0, 5] give true at the 0; days [365, 12] stop at 12 and give false.
        const qint64 days = person.daysUntilBirthday(now, calendar);
        if (days == 0)
            return true;
        if (days < 364)
            return false;
    }
    return false;
}

qsizetype SettingsModel::extraMessageCount() const
{
    // No list and an empty list both count as zero.
    return m_store.settings().extraMessages.value_or(QStringList()).size();
}

QString SettingsModel::extraMessage(qsizetype index) const
{
    // QStringList::value gives an empty string for an index outside the list.
    return m_store.settings().extraMessages.value_or(QStringList()).value(index);
}

void SettingsModel::setExtraMessage(qsizetype index, const QString& text)
{
    // A count above zero means the list exists, so the lambda may dereference it.
    if (index < 0 || index >= extraMessageCount())
        return;
    // The index is a position at call time; the text replaces whatever version now holds it.
    write([index, &text](AppSettings& s) { (*s.extraMessages)[index] = text; });
}

void SettingsModel::removeExtraMessage(qsizetype index)
{
    // The same check makes the dereference in the lambda valid.
    if (index < 0 || index >= extraMessageCount())
        return;
    write([index](AppSettings& s) {
        s.extraMessages->removeAt(index);
        // No versions is no list: an empty one would mean the same and sync as something else.
        if (s.extraMessages->isEmpty())
            s.extraMessages.reset();
    });
}

void SettingsModel::addExtraMessage()
{
    write([](AppSettings& s) {
        // Begins a list from nothing when there was none.
        QStringList versions = s.extraMessages.value_or(QStringList());
        versions.append(newVersionText());
        s.extraMessages = versions;
    });
}

QString SettingsModel::newVersionText()
{
    return QStringLiteral("Happy birthday, {first}! \U0001F382 Have a great one!");
}

QString SettingsModel::messageFooter() const
{
    // The wording depends only on whether any extra versions exist.
    if (extraMessageCount() > 0)
        return QStringLiteral("Each person gets a different version each year. People with their own custom message "
                              "always get theirs.");
    return QStringLiteral("Everyone gets this unless you customize it on their page. Add another version so people "
                          "get a different message each year.");
}

QStringList SettingsModel::headsUpTitles()
{
    QStringList titles;
    // Table order, so a picker index equals a table index.
    for (const HeadsUpOption& option : headsUpOptions)
        titles.append(QString::fromUtf8(option.title));
    return titles;
}

std::optional<int> SettingsModel::headsUpIndex() const
{
    const std::optional<qint64> stored = m_store.settings().headsUpDays;
    for (int i = 0; i < int(std::size(headsUpOptions)); ++i) {
        // Optional equality: an empty stored value matches "Off" at index 0.
        if (headsUpOptions[i].days == stored)
            return i;
    }
    return std::nullopt;
}

void SettingsModel::setHeadsUpIndex(int index)
{
    // Positions outside the table, such as -1 for no selection, write nothing.
    if (index < 0 || index >= int(std::size(headsUpOptions)))
        return;
    write([index](AppSettings& s) { s.headsUpDays = headsUpOptions[index].days; });
}

QString SettingsModel::headsUpFooter()
{
    return QStringLiteral("A heads-up so you can plan a gift or a call. Add gift ideas on each person's page and they "
                          "show in the reminder.");
}

bool SettingsModel::sendingEnabled() const
{
    return m_store.settings().sendingEnabled;
}

void SettingsModel::setSendingEnabled(bool enabled)
{
    write([enabled](AppSettings& s) { s.sendingEnabled = enabled; });
}

bool SettingsModel::showsComputerSendsSwitch() const
{
    // Follows sending alone; computerSends keeps its value while the switch is hidden.
    return sendingEnabled();
}

bool SettingsModel::computerSends() const
{
    return m_store.settings().macSends();
}

void SettingsModel::setComputerSends(bool sends)
{
    write([sends](AppSettings& s) { s.macSendsRaw = sends; });
}

QString SettingsModel::sendingFooter() const
{
    // An injected test wins; otherwise the shared PhoneLink is asked.
    const bool phoneChosen = m_phoneChosen ? m_phoneChosen() : PhoneLink::shared().hasChosenPhone();
    // The first matching case wins: with this computer sending, no phone chosen and another
    // computer sending too, only the no-phone text shows.
    if (computerSends() && !phoneChosen)
        return QStringLiteral(
                   "Quellory sends through your phone and keeps running in the system tray. No phone is chosen, "
                   "so texts are kept on this computer and not sent: choose your phone under Phone.");
    if (computerSends() && m_store.otherComputerSends())
        return QStringLiteral("Another computer sent texts that were due here today: two computers send your "
                              "texts. Leave this on only for the one that's always on, and turn it off on the "
                              "others.");
    if (computerSends())
        return QStringLiteral(
            "Quellory sends through your phone and keeps running in the system tray. If this computer is asleep "
            "at send time, the text goes out when it wakes up that day. Have more than one computer? Leave this on "
            "for the one that's always on, and turn it off on the others: two computers that both send need a "
            "network folder that shares file locks, and on a folder a sync tool keeps in step they text people "
            "twice.");
    return QStringLiteral("This computer won't send texts. Use it to edit messages and birthdays \u2014 your changes "
                          "sync through your shared folder to the computer that sends them.");
}

void SettingsModel::setLaunchAtLogin(bool on)
{
    m_loginItem.setEnabled(on);
    // A failed change is only logged, so the switch shows what the login item really is now.
    m_launchAtLogin = m_loginItem.isEnabled();
}

bool SettingsModel::includeNewContacts() const
{
    return m_store.settings().includeNewContactsByDefault;
}

void SettingsModel::setIncludeNewContacts(bool include)
{
    write([include](AppSettings& s) { s.includeNewContactsByDefault = include; });
}

QString SettingsModel::accountsValue() const
{
    // E.g. "2 on", counted by ContactAccountsModel from the settings and the store's sources.
    return QString::number(ContactAccountsModel::enabledCount(m_store.settings(), m_store.sources())) + QStringLiteral(" on");
}

AppAppearance SettingsModel::appearance() const
{
    return m_store.settings().appearance();
}

void SettingsModel::setAppearance(AppAppearance appearance)
{
    write([appearance](AppSettings& s) { s.appearanceRaw = appearance; });
}

QString SettingsModel::appearanceTitle(AppAppearance appearance)
{
    switch (appearance) {
    case AppAppearance::system: return QStringLiteral("System");
    case AppAppearance::light: return QStringLiteral("Light");
    case AppAppearance::dark: return QStringLiteral("Dark");
    }
    // Reached only for a value outside the enumerators; it gives an empty title.
    return {};
}

QString SettingsModel::appName()
{
    return QStringLiteral("Quellory");
}

QStringList SettingsModel::feedbackTopics()
{
    // Passed to the feedback form in this order.
    return {QStringLiteral("Any / general"), QStringLiteral("Birthdays"), QStringLiteral("Sending texts"),
            QStringLiteral("Contacts"), QStringLiteral("Settings")};
}
