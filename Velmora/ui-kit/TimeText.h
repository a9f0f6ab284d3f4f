#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <QTime>
#include <QValidator>
#include <optional>

// Times of day as a person types them into a time field, and as the field writes them: the locale's hours and
// minutes ("9:00 AM", "09:00") with an ordinary space where the locale's pattern has a no-break one, which no
// keyboard types. Reads what people type: "10:30 AM", "10:30am", "10:30a", "10.30", "1030p", "930",
// "22:30", "10" (ten o'clock), with any of the spaces; a time without AM or PM reads as 24-hour. Never reads
// a value other than the one written: a text that is not a whole time yet is intermediate, not a guess.
class TimeText {
public:
    enum class Part { hour, minute, dayPeriod };
    // Where a part is in a text: [start, start + length).
    struct Span {
        Part part = Part::hour;
        int start = 0;
        int length = 0;
        bool operator==(const Span&) const = default;
    };
    struct Reading {
        QValidator::State state = QValidator::Invalid;
        std::optional<QTime> time; // when the text is a whole time
        QList<Span> spans;         // the parts found, in the text's own positions
    };

    explicit TimeText(const QLocale& locale = QLocale());

    QString format(const QTime& time) const;
    Reading read(const QString& text) const;

private:
    QLocale m_locale;
    QString m_format;   // Qt's pattern letters
    QStringList m_am;   // how the morning is written, lower case, without dots or spaces
    QStringList m_pm;
};
