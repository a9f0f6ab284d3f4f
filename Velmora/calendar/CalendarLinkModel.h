#pragma once

#include "calendar/CalendarLink.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// What the calendar screen shows and does, without widgets: which sections are there, their texts, the
// calendar choice, and the mode switch with its access request. A QObject so that the answer to the
// access request reaches it only while it lives.
class CalendarLinkModel : public QObject {
    Q_OBJECT

public:
    struct ModeRow {
        CalendarLink::Mode mode;
        QString title;
        QString explanation;
    };
    struct CalendarOption {
        QString title;
        QString value; // the calendar identifier; empty for "Choose…"
    };

    explicit CalendarLinkModel(CalendarLink& link, QObject* parent = nullptr) : QObject(parent), m_link(link) {}

    static const QString modeFooter;
    static const QString choiceFooter;
    static const QString sharingHeader;
    static const QString sharingFooter;
    static const QString reminderTitle;
    static QList<ModeRow> modeRows();

    CalendarLink& link() const { return m_link; }
    bool isSelected(CalendarLink::Mode mode) const { return m_link.settings().mode == mode; }
    bool showsCalendarChoice() const { return m_link.settings().mode == CalendarLink::Mode::existing; }
    bool showsReminder() const { return m_link.settings().mode != CalendarLink::Mode::off; }
    bool showsSharing() const { return showsReminder(); }
    // The failure to show under the other sections, if any.
    std::optional<QString> errorText() const;
    QStringList sharingSteps() const;

    QList<CalendarOption> calendarOptions() const;
    QString chosenCalendar() const { return m_link.settings().calendarID.value_or(QString()); }
    void chooseCalendar(const QString& value);
    void setRemindDayBefore(bool on);

    // The action of a mode row. Turning the mirror on asks for calendar access first; a refusal changes
    // nothing. The mirror's passes run through the settings writes.
    void selectMode(CalendarLink::Mode mode);

private:
    void switchTo(CalendarLink::Mode mode);

    CalendarLink& m_link;
};
