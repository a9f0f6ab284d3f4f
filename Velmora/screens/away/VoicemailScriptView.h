#pragma once

#include <QWidget>

class AwayMode;
class Calendar;
class GroupedForm;
class QDateTime;
class QLabel;
class QLineEdit;
class QPushButton;
class UserDefaults;

// A short away greeting for the user to record as their voicemail, from their name and the trip's last
// day, with a button that copies it. The name is remembered under "away.voicemailName".
class VoicemailScriptView : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* nameKey = "away.voicemailName";

    // defaults: UserDefaults::standard() when none.
    explicit VoicemailScriptView(AwayMode& away, UserDefaults* defaults = nullptr, QWidget* parent = nullptr);

    // "Hi, this is <name>. I'm away until <weekday, month day> and …"; the name as typed, left out when empty.
    static QString greeting(const QString& name, const QDateTime& lastDay, const Calendar& calendar);

    QString greeting() const;
    bool isCopied() const { return m_copied; }
    // Puts the greeting on the clipboard as plain text.
    void copy();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    AwayMode& m_away;
    UserDefaults& m_defaults;
    bool m_copied = false;
    GroupedForm* m_form;
    QLineEdit* m_name;
    QLabel* m_greeting;
    QPushButton* m_copy;
};
