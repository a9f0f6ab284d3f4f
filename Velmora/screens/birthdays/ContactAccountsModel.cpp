#include "screens/birthdays/ContactAccountsModel.h"
#include "ui-kit/LocaleText.h"

#include "model/AppSettings.h"
#include "store/AppStore.h"

ContactAccountsModel::ContactAccountsModel(AppStore& store, StatsReader stats)
    : m_store(store)
    , m_stats(std::move(stats))
{
    if (!m_stats)
        m_stats = [] { return ContactsService::shared().lastStats(); };
}

QList<ContactAccountsModel::Row> ContactAccountsModel::rows() const
{
    const QMap<QString, ContactsService::Counts> stats = m_stats();
    QList<Row> rows;
    for (const ContactSource& source : m_store.sources())
        rows.append(Row{source.id, source.name, detailLine(source, stats), isEnabled(m_store.settings(), source.id)});
    return rows;
}

void ContactAccountsModel::setEnabled(const QString& accountID, bool enabled)
{
    m_store.setSourceEnabled(accountID, enabled);
}

QString ContactAccountsModel::footer()
{
    return QStringLiteral("Using Google or Outlook? Sync the account into a folder of its own under "
                          "~/.local/share/contacts (vdirsyncer does this) and it'll show up here.");
}

QString ContactAccountsModel::detailLine(const ContactSource& source, const QMap<QString, ContactsService::Counts>& stats)
{
    const auto counts = stats.constFind(source.id);
    if (counts == stats.constEnd())
        return source.kind;
    return LocaleText::count(counts->contacts, QStringLiteral("contact"), QStringLiteral("contacts")) + QStringLiteral(" \u00B7 ")
        + LocaleText::count(counts->birthdays, QStringLiteral("birthday"), QStringLiteral("birthdays"));
}

bool ContactAccountsModel::isEnabled(const AppSettings& settings, const QString& accountID)
{
    return !settings.enabledContainerIDs || settings.enabledContainerIDs->contains(accountID);
}

qsizetype ContactAccountsModel::enabledCount(const AppSettings& settings, const QList<ContactSource>& sources)
{
    return std::count_if(sources.cbegin(), sources.cend(),
                         [&settings](const ContactSource& source) { return isEnabled(settings, source.id); });
}
