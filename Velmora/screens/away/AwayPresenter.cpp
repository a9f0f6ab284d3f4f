/*
 * Adapts AwayMode and MacAwayReplier to the Away screen. Getters read settings and state afresh on
 * each call, and setters go through edit, which copies the settings, applies one change and hands
 * them back to setSettings. The constructor fills in the missing services: the system clock, the
 * current calendar, and macSends answering true. The away and mac services get no default, and the
 * accessors dereference them. Labels for groups, the sender, errors and replies are composed here
 * from these services.
 */
#include "screens/away/AwayPresenter.h"
#include "ui-kit/LocaleText.h"

#include "away/MacAwayReplier.h"
#include "model/Calendar.h"
#include "model/Clock.h"
#include "model/PersonGroup.h"
#include "screens/birthdays/DateTexts.h"
#include "store/GroupMembership.h"

#include <algorithm>

AwayPresenter::AwayPresenter(Services services) : m_s(std::move(services))
{
    if (!m_s.clock)
        m_s.clock = &Clock::system();
    if (!m_s.calendar)
        m_s.calendar = [] { return Calendar::current(); };
    if (!m_s.macSends)
        m_s.macSends = [] { return true; };
}

Calendar AwayPresenter::calendar() const { return m_s.calendar(); }

// Each call is a full read-modify-write, so two edits in a row make two setSettings calls.
void AwayPresenter::edit(const std::function<void(AwaySettings&)>& change)
{
    AwaySettings settings = away().settings();
    change(settings);
    away().setSettings(settings);
}

void AwayPresenter::appear()
{
    away().loadGroups();
    away().reloadFromCloud();
    mac().checkAccess();
}

bool AwayPresenter::isActive() const { return away().isActive(); }
QString AwayPresenter::statusText() const { return away().statusText(); }
QString AwayPresenter::symbolName() const
{
    return isActive() ? QStringLiteral("airplane.circle.fill") : QStringLiteral("airplane.circle");
}
void AwayPresenter::setEnabled(bool on)
{
    edit([on](AwaySettings& s) { s.enabled = on; });
}

QString AwayPresenter::suggestedMessage() { return AwaySettings::defaultMessage(); }
QString AwayPresenter::message() const { return away().settings().message; }
void AwayPresenter::setMessage(const QString& text)
{
    edit([&text](AwaySettings& s) { s.message = text; });
}
// The offer disappears as soon as the message equals the suggested one.
bool AwayPresenter::offersSuggestedMessage() const { return message() != suggestedMessage(); }
void AwayPresenter::useSuggestedMessage() { setMessage(suggestedMessage()); }

QDate AwayPresenter::start() const { return away().settings().firstDay(calendar()); }
QDate AwayPresenter::end() const { return away().settings().lastDay(calendar()); }

// The calendar is fetched once from the service and passed to setFirstDay inside the change.
void AwayPresenter::setStart(const QDate& day)
{
    const Calendar cal = calendar();
    edit([&](AwaySettings& s) { s.setFirstDay(day, cal); });
}
void AwayPresenter::setEnd(const QDate& day)
{
    const Calendar cal = calendar();
    edit([&](AwaySettings& s) { s.setLastDay(day, cal); });
}

bool AwayPresenter::awayNow() const { return away().focusOn(); }
// setFocus is called only on a real change, so setting the current state triggers nothing.
void AwayPresenter::setAway(bool on)
{
    if (on != away().focusOn())
        away().setFocus(on);
}

bool AwayPresenter::skipFamilyFriends() const { return away().settings().skipFamilyFriends(); }
void AwayPresenter::setSkipFamilyFriends(bool on)
{
    edit([on](AwaySettings& s) { s.setSkipFamilyFriends(on); });
}

// Without a membership service, or with nobody in Family or Friends, the count is zero and the
// hint to sort contacts is shown instead.
QString AwayPresenter::sortedPeopleLine() const
{
    qsizetype sorted = 0;
    if (m_s.circles)
        sorted = m_s.circles->members(PersonGroup::family).size() + m_s.circles->members(PersonGroup::friends).size();
    if (sorted < 1)
        return QStringLiteral("Sort your contacts into Family, Friends and Work (Holidays tab) and they're skipped "
                              "automatically.");
    return LocaleText::count(sorted, QStringLiteral("person"), QStringLiteral("people"))
        + QStringLiteral(" you sorted into Family or Friends won't get the away reply.");
}

// A group whose name appears more than once gets its account appended, so two "Family" groups in
// accounts A and B read "Family (A)" and "Family (B)".
QList<AwayPresenter::GroupItem> AwayPresenter::groupItems() const
{
    QList<GroupItem> items{{std::nullopt, QStringLiteral("No one (reply to everyone)")}};
    const QList<ContactGroup>& groups = away().groups();
    for (const ContactGroup& group : groups) {
        const auto sameName = std::count_if(groups.begin(), groups.end(),
                                            [&group](const ContactGroup& g) { return g.name == group.name; });
        items.append({group.id, sameName > 1 ? group.name + QStringLiteral(" (") + group.account + u')' : group.name});
    }
    return items;
}

std::optional<QString> AwayPresenter::skipGroupID() const { return away().settings().skipGroupID; }

// An id that is nullopt or not found among the loaded groups stores no name, and skipGroupLine
// then says "this group".
void AwayPresenter::chooseSkipGroup(const std::optional<QString>& id)
{
    edit([&id](AwaySettings& s) { s.skipGroupID = id; });
    std::optional<QString> name;
    if (id) {
        for (const ContactGroup& group : away().groups()) {
            if (group.id == *id) {
                name = group.name;
                break;
            }
        }
    }
    edit([&name](AwaySettings& s) { s.skipGroupName = name; });
}

QString AwayPresenter::skipGroupLine() const
{
    const AwaySettings& s = away().settings();
    if (s.skipGroupID) {
        // Members not available count as zero people.
        const std::optional<AwayMode::GroupMembers> members = away().members(*s.skipGroupID);
        const qsizetype count = members ? members->ids.size() : 0;
        return LocaleText::count(count, QStringLiteral("person"), QStringLiteral("people")) + QStringLiteral(" in ") +
               s.skipGroupName.value_or(QStringLiteral("this group")) +
               QStringLiteral(" won't get the reply. Everyone else gets it once.");
    }
    if (!away().groups().isEmpty())
        return QStringLiteral("Pick a group like Family or Friends. Anyone not in it gets your reply once.");
    return QStringLiteral("You don't have any Contacts groups yet. Make one (like “Family”) in your address book "
                          "(Evolution, KAddressBook or your CardDAV account's web page), and it shows up here.");
}

AwaySender AwayPresenter::sender() const { return away().settings().sender; }
void AwayPresenter::setSender(AwaySender sender)
{
    edit([sender](AwaySettings& s) { s.sender = sender; });
}

QString AwayPresenter::senderText() const
{
    if (sender() == AwaySender::mac)
        return QStringLiteral("Quellory on this computer answers through your phone, the same way it sends birthday "
                              "texts. A script of your own stays quiet.");
    return QStringLiteral("Quellory on this computer sends no replies: only a script of your own that runs "
                          "“Vacation Reply” answers (see Setup). Without one, choose “This computer”.");
}

// Checked in order: another sender hides the line, then this computer not sending, then access to
// Messages.
AwayPresenter::MacStatus AwayPresenter::macStatus() const
{
    if (sender() != AwaySender::mac)
        return MacStatus::hidden;
    if (!m_s.macSends())
        return MacStatus::notSending;
    return mac().hasMessagesAccess() ? MacStatus::ready : MacStatus::needsAccess;
}

std::optional<QString> AwayPresenter::lastErrorLine() const
{
    if (sender() != AwaySender::mac)
        return std::nullopt;
    // The warning about two computers answering takes priority over the replier's own error.
    if (away().twoComputersAnswer())
        return QStringLiteral("Two computers answer your texts while you're away. Turn off “This computer "
                              "sends the texts” in Settings on all but the one that's always on.");
    if (!mac().lastError())
        return std::nullopt;
    // A reply the phone could not take yet did not fail: it goes once the phone is back.
    const QString what = mac().lastReplyWaits() ? QStringLiteral("Last reply waits: ") : QStringLiteral("Last reply failed: ");
    return what + *mac().lastError();
}

bool AwayPresenter::canCheck(const QString& sender)
{
    // Empty text, or text of only spaces and tabs, gives false; any other character, a newline
    // included, counts.
    return std::any_of(sender.begin(), sender.end(), [](QChar c) { return c != u' ' && c != u'\t'; });
}

QString AwayPresenter::check(const QString& sender) const
{
    // Uses the clock's current time, so the answer can change from one moment to the next; a reply
    // decision shows a fixed line instead of decision.text.
    const AwayMode::Decision decision = away().decide(sender, std::nullopt, m_s.clock->now());
    return decision.isReply() ? QStringLiteral("Gets your away reply") : decision.text;
}

QString AwayPresenter::repliedTitle() const
{
    return QStringLiteral("Replied this trip (") + LocaleText::number(away().replies().size()) + u')';
}

QList<AwayReply> AwayPresenter::orderedReplies() const
{
    QList<AwayReply> replies = away().replies();
    // stable_sort with a greater-than comparison keeps replies with equal dates in their stored
    // order.
    std::stable_sort(replies.begin(), replies.end(),
                     [](const AwayReply& a, const AwayReply& b) { return a.date > b.date; });
    return replies;
}

QString AwayPresenter::replyDate(const AwayReply& reply) const
{
    const Calendar cal = calendar();
    return DateTexts::abbreviatedDate(reply.date, cal) + QStringLiteral(", ") + DateTexts::shortTime(reply.date, cal);
}

void AwayPresenter::clearReplies()
{
    // Cleared in memory first, then saved, so the empty log is what gets stored.
    away().setReplies({});
    away().saveReplyLog();
}
