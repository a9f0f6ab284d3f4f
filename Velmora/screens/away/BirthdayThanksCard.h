#pragma once

#include <QStringList>
#include <QWidget>

class AwayMode;
class QCheckBox;
class QComboBox;
class QLabel;
class QLocale;
class QPlainTextEdit;

// The content of the last card of the Away Mode screen, under "Birthday thank-yous": the switch for birthday thank-yous, the user's birthday, the
// thank-you text and what the replying device needs. It keeps nothing: every control writes one field of
// Away Mode's settings and the card redraws from them on every change.
class BirthdayThanksCard : public QWidget {
    Q_OBJECT

public:
    explicit BirthdayThanksCard(AwayMode& away, QWidget* parent = nullptr);

    // The short month names of the locale, January first.
    static QStringList monthNames(const QLocale& locale);
    // What the replying device needs for the thank-yous.
    static QString deviceNote(bool macReplies);

    void refresh();

private:
    AwayMode& m_away;
    bool m_refreshing = false;
    QCheckBox* m_enabled;
    QWidget* m_details;
    QComboBox* m_month;
    QComboBox* m_day;
    QPlainTextEdit* m_message;
    QLabel* m_note;
};
