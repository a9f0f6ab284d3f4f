#pragma once

#include "model/SentRecord.h"
#include "screens/birthdays/StatusText.h"

#include <QList>
#include <QString>

class AppStore;
class Calendar;

// What the sent history shows of the store's sent log, and its one action, Clear.
class HistoryPresenter {
public:
    struct Entry {
        QString name;
        QString date;    // "Mar 5, 2026, 9:00 AM"
        QString message;
        StatusText outcome;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    explicit HistoryPresenter(AppStore& store) : m_store(store) {}

    // One entry per record, in the log's order (newest first).
    QList<Entry> entries() const;
    static Entry entry(const SentRecord& record, const Calendar& calendar);
    bool isEmpty() const;

    // Empties the sent log and the handed-off texts and saves the state file. Send markers stay, so a text
    // that went out today is not sent again; today's failure counts start again from zero.
    void clear();

private:
    AppStore& m_store;
};
