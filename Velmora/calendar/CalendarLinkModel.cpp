/*
 * Turns the link's settings into what the calendar screen shows, and turns the screen's actions
 * into settings writes. Every write copies the current settings, changes one field and hands the
 * whole copy back through setSettings. Turning the mirror on first checks calendar access and, if
 * it is missing, asks for it and continues only on a grant. A mode switch can take two writes, so
 * that leaving a picked calendar removes its events before the new mode takes effect.
 */
#include "calendar/CalendarLinkModel.h"

#include "platform/ContinueIn.h"

using Mode = CalendarLink::Mode;

const QString CalendarLinkModel::modeFooter = QStringLiteral(
    "Each birthday shows as an all-day event with the text's send time. Quellory only adds and updates its own "
    "birthday events and never touches your other events. Turning this off removes them. A vdirsyncer pair "
    "that syncs the calendar then stops, as the folder is empty, until you run “vdirsyncer sync --force-delete” "
    "once.");
const QString CalendarLinkModel::choiceFooter = QStringLiteral(
    "Google calendar not listed? Sync it into ~/.local/share/calendars with vdirsyncer, then come back.");
const QString CalendarLinkModel::sharingHeader = QStringLiteral("Share it");
const QString CalendarLinkModel::sharingFooter = QStringLiteral(
    "Quellory can't send calendar invites, so sharing is one quick step where the calendar lives.");
const QString CalendarLinkModel::reminderTitle = QStringLiteral("Remind me the day before");

// The rows come in a fixed order (off, own calendar, existing calendar), and the screen draws them
// in that order.
QList<CalendarLinkModel::ModeRow> CalendarLinkModel::modeRows()
{
    return {
        {Mode::off, QStringLiteral("Off"), QStringLiteral("Birthdays stay in Quellory and Contacts only.")},
        {Mode::quellory, QStringLiteral("Make a “Quellory Birthdays” calendar"),
         QStringLiteral("A new calendar folder in ~/.local/share/calendars that khal shows and vdirsyncer can sync "
                        "to a calendar you share with your family.")},
        {Mode::existing, QStringLiteral("Use a calendar I already have"),
         QStringLiteral("Any calendar folder in ~/.local/share/calendars, such as one khal uses or one vdirsyncer "
                        "syncs with iCloud, Google or Nextcloud, including one you already share.")},
    };
}

// Off shows no error even when the link still holds one. Missing access outranks any stored error,
// and otherwise the link's last error is passed on, which may itself be none.
std::optional<QString> CalendarLinkModel::errorText() const
{
    if (m_link.settings().mode == Mode::off)
        return std::nullopt;
    if (!m_link.hasAccess())
        return QStringLiteral("Quellory has no access to your calendars, so the birthdays aren't mirrored. Allow it "
                              "in Privacy & Security, or choose the mode again.");
    return m_link.lastError();
}

QStringList CalendarLinkModel::sharingSteps() const
{
    // Each of the three modes returns its own list, and off returns none, so the sharing card has
    // no steps to show.
    switch (m_link.settings().mode) {
    case Mode::off:
        return {};
    case Mode::quellory:
        return {QStringLiteral("Sync the “Quellory Birthdays” calendar (a folder in ~/.local/share/calendars) to your "
                               "online calendar with vdirsyncer."),
                QStringLiteral("Open that calendar on the web (iCloud, Google or Nextcloud) and find “Quellory "
                               "Birthdays”."),
                QStringLiteral("Share it with the people who should see it. They get an invite.")};
    case Mode::existing:
        return {QStringLiteral("Share the calendar from where vdirsyncer syncs it: Google Calendar ▸ Settings ▸ Share "
                               "with specific people for Google, the web calendar for iCloud or Nextcloud, or the "
                               "calendar's Properties in Evolution for one Evolution shares."),
                QStringLiteral("If you picked a calendar you already share (like a family calendar), they see the "
                               "birthdays right away.")};
    }
    // Reached only for a value outside the three modes listed above.
    return {};
}

QList<CalendarLinkModel::CalendarOption> CalendarLinkModel::calendarOptions() const
{
    // The first entry has an empty value, so the picker can show it when no calendar is chosen.
    // Each calendar follows as "title (source title)", for example "Family (Home)" with the
    // calendar's identifier as the value.
    QList<CalendarOption> options{{QStringLiteral("Choose…"), QString()}};
    for (const EventCalendar& calendar : m_link.calendars())
        options.append({calendar.title + QStringLiteral(" (") + calendar.source.title + QLatin1Char(')'), calendar.identifier});
    return options;
}

void CalendarLinkModel::chooseCalendar(const QString& value)
{
    CalendarLink::Settings settings = m_link.settings();
    // An empty value clears the choice instead of storing an empty identifier.
    settings.calendarID = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    m_link.setSettings(settings);
}

void CalendarLinkModel::setRemindDayBefore(bool on)
{
    CalendarLink::Settings settings = m_link.settings();
    settings.remindDayBefore = on;
    m_link.setSettings(settings);
}

// Off never needs access and switches at once. Any other mode switches at once only if the access
// check passes now.
void CalendarLinkModel::selectMode(Mode mode)
{
    // Asked again now: access can have been withdrawn since the screen opened.
    if (mode == Mode::off || m_link.checkAccess()) {
        switchTo(mode);
        return;
    }
    // On a refusal nothing is written, so the settings and the screen stay as they were.
    continueIn(this, m_link.requestAccess(), [this, mode](bool granted) {
        if (granted)
            switchTo(mode);
    });
}

void CalendarLinkModel::switchTo(Mode mode)
{
    // Picking the mode already in force writes nothing, so no pass runs.
    if (mode == m_link.settings().mode)
        return;
    // Leaving for the own calendar or off first drops the calendar in use, in the current mode: from a
    // picked calendar that pass removes the mirrored events.
    if (mode != Mode::existing)
        m_link.setSettings(CalendarLink::Settings{m_link.settings().mode, std::nullopt, m_link.settings().remindDayBefore});
    // Off keeps no calendar either: the pass above may have found the own calendar again, and a later pick
    // of "a calendar I already have" would otherwise write into that hidden one.
    const std::optional<QString> keep = mode == Mode::off ? std::nullopt : m_link.settings().calendarID;
    // The kept identifier is read after the first write, so it is whatever that write left. Going
    // to the existing mode skips the first write and keeps the current identifier. Going off
    // always stores none.
    m_link.setSettings(CalendarLink::Settings{mode, keep, m_link.settings().remindDayBefore});
}
