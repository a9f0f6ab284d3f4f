/*
 * Holds the queue of contacts still to sort, files them through Circles and keeps this screen's
 * filings for undo. An arrow key goes keyPressed, then filePending after keyDelayMs, then fileNow,
 * and the waiting filing sits in m_pending under a serial. A button or a released drag files at
 * once through chooseFront, which drops any waiting key filing for that same contact. The drag
 * kept here is what the card stack is told to follow: a key sets it to the choice's fling offset,
 * and each filing puts it back to zero. Every change emits changed, and the view answers by
 * rereading everything.
 */
#include "screens/holidays/SortPeoplePresenter.h"
#include "ui-kit/LocaleText.h"

#include "model/SortByName.h"
#include "store/AppStore.h"
#include "store/Circles.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

SortPeoplePresenter::SortPeoplePresenter(Circles& circles, AppStore& store, QObject* parent)
    : QObject(parent), m_circles(circles), m_store(store)
{
    connect(&circles, &Circles::changed, this, &SortPeoplePresenter::changed);
    connect(&store, &AppStore::changed, this, &SortPeoplePresenter::changed);
}

SortPeoplePresenter::~SortPeoplePresenter()
{
    // Signals are blocked so the filings made during destruction emit no changed; the earlier
    // blocking state is restored afterwards.
    const bool signalsWereBlocked = blockSignals(true);
    while (!m_pending.isEmpty())
        fileNow(m_pending.takeFirst());
    blockSignals(signalsWereBlocked);
}

QList<RawContact> SortPeoplePresenter::queue() const
{
    QList<RawContact> contacts = m_circles.unsorted(m_store.rawContacts());
    const QLocale locale = m_store.calendar().locale();
    std::stable_sort(contacts.begin(), contacts.end(), [&locale](const RawContact& a, const RawContact& b) {
        // Contacts with a birthday come before those without. stable_sort keeps the store's order
        // among equal names.
        if (a.birthday.has_value() != b.birthday.has_value())
            return a.birthday.has_value();
        return localizedCaseInsensitiveLess(a.fullName, b.fullName, locale);
    });
    return contacts;
}

void SortPeoplePresenter::setDrag(QSizeF drag)
{
    m_drag = drag;
    emit changed();
}

QString SortPeoplePresenter::countLine() const
{
    return LocaleText::number(queue().size()) + QStringLiteral(" left");
}

QString SortPeoplePresenter::finishedMessage() const
{
    return LocaleText::number(m_circles.members(PersonGroup::family).size()) + QStringLiteral(" family, ")
        + LocaleText::count(m_circles.members(PersonGroup::friends).size(), QStringLiteral("friend"),
                            QStringLiteral("friends"))
        + QStringLiteral(", ") + LocaleText::number(m_circles.members(PersonGroup::work).size())
        + QStringLiteral(" work. New contacts show up here to sort.");
}

bool SortPeoplePresenter::choose(SortChoice choice, const RawContact& contact)
{
    if (!m_circles.assign(SortChoices::group(choice), contact)) {
        m_error = QStringLiteral("Couldn't save where %1 goes. Try again.").arg(contact.fullName);
        emit changed();
        return false;
    }
    m_error.clear();
    m_history.append(contact);
    emit changed();
    return true;
}

bool SortPeoplePresenter::keyPressed(SortChoice choice)
{
    const QList<RawContact> contacts = queue();
    if (contacts.isEmpty())
        return false;
    // The contact is taken now: a second key before the first filing acts on the same person.
    const quint64 serial = m_nextSerial++;
    // The serial, not the contact, marks this filing. If undo or chooseFront removes it, the timer
    // finds nothing to file.
    m_pending.append({serial, choice, contacts.first()});
    setDrag(SortChoices::flingOffset(choice));
    QTimer::singleShot(keyDelayMs, this, [this, serial] { filePending(serial); });
    return true;
}

void SortPeoplePresenter::filePending(quint64 serial)
{
    const auto found = std::find_if(m_pending.begin(), m_pending.end(),
                                    [serial](const Pending& pending) { return pending.serial == serial; });
    if (found == m_pending.end())
        return;
    const Pending pending = *found;
    // Removed before filing, so this filing can never run twice.
    m_pending.erase(found);
    fileNow(pending);
}

void SortPeoplePresenter::fileNow(const Pending& pending)
{
    choose(pending.choice, pending.contact);
    // Reset even when choose failed, so the card comes back to the middle while the error shows.
    m_drag = QSizeF();
    emit changed();
}

bool SortPeoplePresenter::chooseFront(SortChoice choice)
{
    const QList<RawContact> contacts = queue();
    if (contacts.isEmpty())
        return false;
    const RawContact& contact = contacts.first();
    // Matched by id. Otherwise a key's filing of this contact, still waiting, would file it a
    // second time when its timer fires.
    m_pending.removeIf([&contact](const Pending& pending) { return pending.contact.id == contact.id; });
    return choose(choice, contact);
}

namespace {

// Right, left or up past the threshold, whichever way the drag mostly went; absent otherwise.
std::optional<SortChoice> sidewaysOrUp(qreal w, qreal h)
{
    const qreal threshold = SortPeoplePresenter::dragThreshold;
    // Example: for (70, -80), 70 is not above 80, so the up branch is taken, and -80 < -60 gives
    // friends.
    if (std::abs(w) > std::abs(h)) {
        if (w > threshold)
            return SortChoice::family;
        if (w < -threshold)
            return SortChoice::work;
    } else if (h < -threshold) {
        return SortChoice::friends;
    }
    return std::nullopt;
}

} // namespace

std::optional<SortChoice> SortPeoplePresenter::dragChoice(QSizeF translation)
{
    const qreal w = translation.width();
    const qreal h = translation.height();
    if (const std::optional<SortChoice> choice = sidewaysOrUp(w, h))
        return choice;
    // Down counts only when strictly greater than the sideways part. For (70, 70) nothing is filed
    // on release, though dragHint shows skip.
    if (h > dragThreshold && h > std::abs(w))
        return SortChoice::skip;
    return std::nullopt;
}

std::optional<SortChoice> SortPeoplePresenter::dragHint(QSizeF drag)
{
    const qreal w = drag.width();
    const qreal h = drag.height();
    if (const std::optional<SortChoice> choice = sidewaysOrUp(w, h))
        return choice;
    // Unlike letting go, the hint shows skip also where width and height are equal.
    if (h > dragThreshold)
        return SortChoice::skip;
    return std::nullopt;
}

void SortPeoplePresenter::dragEnded(QSizeF translation)
{
    // A drag short of the threshold files nothing. Either way the drag goes back to zero, so the
    // card springs back or the next person shows.
    if (const std::optional<SortChoice> choice = dragChoice(translation))
        chooseFront(*choice);
    setDrag(QSizeF());
}

void SortPeoplePresenter::undo()
{
    if (!m_pending.isEmpty()) {
        m_pending.removeLast();
        // After the latest waiting filing is dropped, the card points the way of the one still
        // waiting before it, if there is one.
        setDrag(m_pending.isEmpty() ? QSizeF() : SortChoices::flingOffset(m_pending.last().choice));
        return;
    }
    if (m_history.isEmpty())
        return;
    const RawContact contact = m_history.takeLast();
    // The contact is taken out of both the assigned map and the skipped set, since choose may have
    // put it in either.
    QMap<QString, PersonGroup> assigned = m_circles.assigned();
    assigned.remove(contact.id);
    QSet<QString> skipped = m_circles.skipped();
    skipped.remove(contact.id);
    m_circles.setAssigned(assigned);
    m_circles.setSkipped(skipped);
    m_circles.save();
    m_error.clear();
    m_store.announceChange();
    m_store.scheduleChanged();
    emit changed();
}
