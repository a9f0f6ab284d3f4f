/*
 * Keeps what the work e-mail card needs: the mail application found by the detect function, the
 * choice stored as a raw value in Away Mode's workMailRaw, and that choice's steps. appear
 * refreshes m_found and, when nothing valid is stored yet, stores the found application. question
 * and itemLabels read m_found, while chosen and steps read the settings.
 */
#include "screens/away/WorkEmailModel.h"

#include "away/AwayMode.h"

WorkEmailModel::WorkEmailModel(AwayMode& away, Detect detect) : m_away(away), m_detect(std::move(detect))
{
    // Without a detect function the model falls back to MailApp::detectDefault.
    if (!m_detect)
        m_detect = [] { return MailApp::detectDefault(); };
}

void WorkEmailModel::appear()
{
    m_found.clear();
    // detect answers at most one application, so m_found holds zero or one entry after this.
    if (const std::optional<MailApp> app = m_detect())
        m_found.append(*app);
    if (chosen() || m_found.isEmpty())
        return; // a choice once made is never replaced
    // Prefers Apple's Mail when it was found, else the first found application.
    choose(m_found.contains(MailApp(MailApp::apple)) ? MailApp(MailApp::apple) : m_found.first());
}

QString WorkEmailModel::question() const
{
    if (m_found.isEmpty())
        return QStringLiteral("Which app has your work email?");
    QStringList names;
    for (const MailApp& app : m_found)
        names.append(app.name());
    return QStringLiteral("Found on this computer: ") + names.join(QStringLiteral(", ")) +
           QStringLiteral(". Which one has your work email?");
}

QStringList WorkEmailModel::itemLabels() const
{
    QStringList labels;
    for (const MailApp& app : MailApp::all())
        labels.append(m_found.contains(app) ? app.name() + QStringLiteral(" ✓") : app.name());
    return labels;
}

std::optional<MailApp> WorkEmailModel::chosen() const
{
    const std::optional<QString>& raw = m_away.settings().workMailRaw;
    // An absent value, or one fromRaw does not accept, counts as no choice.
    return raw ? MailApp::fromRaw(*raw) : std::nullopt;
}

void WorkEmailModel::choose(MailApp app)
{
    // Copy, change, write back, so the other settings stay as stored.
    AwaySettings settings = m_away.settings();
    settings.workMailRaw = app.rawValue();
    m_away.setSettings(settings);
}

QStringList WorkEmailModel::steps() const
{
    const std::optional<MailApp> app = chosen();
    return app ? app->steps() : QStringList();
}

QString WorkEmailModel::reminderNote()
{
    return QStringLiteral("Quellory sends you a reminder the morning your trip starts and the morning you're back.");
}
