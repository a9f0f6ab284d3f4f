#pragma once

#include "away/MailApp.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class AwayMode;

// What the work e-mail card shows and stores: the mail application found on this computer, the one chosen
// for the work account (kept in Away Mode's settings, so the reminders know it) and its steps.
class WorkEmailModel {
public:
    using Detect = std::function<std::optional<MailApp>()>;

    // detect defaults to the desktop's mailto: handler.
    explicit WorkEmailModel(AwayMode& away, Detect detect = {});

    // Looks for the default mail application and, while nothing valid is stored, stores it (Mail first).
    void appear();

    const QList<MailApp>& found() const { return m_found; }
    QString question() const;
    // The picker's entries in order, a found one marked with " ✓".
    QStringList itemLabels() const;
    // The stored choice; none while nothing (or an unknown value) is stored.
    std::optional<MailApp> chosen() const;
    void choose(MailApp app);
    // The chosen application's steps; none until one is chosen.
    QStringList steps() const;

    static QString placeholder() { return QStringLiteral("Choose…"); }
    static QString reminderNote();

private:
    AwayMode& m_away;
    Detect m_detect;
    QList<MailApp> m_found;
};
