/*
 * Turns each record of the store's sent log into a display entry (name, date and time text,
 * message, outcome) and clears the log together with the handed-off texts.
 */
#include "screens/birthdays/HistoryPresenter.h"

#include "screens/birthdays/DateTexts.h"
#include "store/AppStore.h"

HistoryPresenter::Entry HistoryPresenter::entry(const SentRecord& record, const Calendar& calendar)
{
    Entry entry;
    entry.name = record.contactName;
    entry.date = DateTexts::abbreviatedDate(record.date, calendar) + QStringLiteral(", ")
        + DateTexts::shortTime(record.date, calendar);
    entry.message = record.message;
    // There are three outcomes. A success with no device shows the kept-on-this-computer status, a
    // success with a device shows a green "Sent", and a failure shows red with the record's error,
    // or "Failed" when it has none.
    if (record.succeeded && !record.device)
        entry.outcome = StatusText::keptOnThisComputer();
    else if (record.succeeded)
        entry.outcome = {QStringLiteral("Sent"), QStringLiteral("checkmark.circle.fill"), StatusText::Tone::green};
    else
        entry.outcome = {record.error.value_or(QStringLiteral("Failed")), QStringLiteral("xmark.octagon.fill"),
                         StatusText::Tone::red};
    return entry;
}

QList<HistoryPresenter::Entry> HistoryPresenter::entries() const
{
    // The calendar is read once and used for every record.
    const Calendar calendar = m_store.calendar();
    QList<Entry> result;
    result.reserve(m_store.sentLog().size());
    for (const SentRecord& record : m_store.sentLog())
        result.append(entry(record, calendar));
    return result;
}

bool HistoryPresenter::isEmpty() const
{
    return m_store.sentLog().isEmpty();
}

void HistoryPresenter::clear()
{
    // Both lists are emptied first, so a single save writes them together.
    m_store.setSentLog({});
    m_store.setHandedOff({});
    m_store.save();
}
