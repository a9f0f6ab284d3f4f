/*
 * Turns the store's contact sources into plain rows for the accounts screen and sends each switch
 * back to the store. rows() reads the per-account counts once through the stats reader, then walks
 * the store's sources in order and pairs each with a detail line and its on state. The static
 * helpers read only the settings and sources they are given, so a caller can ask which accounts
 * are on, or how many, without building a model.
 */
#include "screens/birthdays/ContactAccountsModel.h"
#include "ui-kit/LocaleText.h"

#include "model/AppSettings.h"
#include "platform/ContactStore.h"
#include "store/AppStore.h"

#include <QDir>

ContactAccountsModel::ContactAccountsModel(AppStore& store, StatsReader stats)
    : m_store(store)
    , m_stats(std::move(stats))
{
    // An empty reader falls back to the shared contacts service, so rows() can call m_stats
    // without checking it.
    if (!m_stats)
        m_stats = [] { return ContactsService::shared().lastStats(); };
}

QList<ContactAccountsModel::Row> ContactAccountsModel::rows() const
{
    // Read once per call, so every row of one answer comes from the same snapshot of counts.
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
    // Where this user's address book really is ($XDG_DATA_HOME may move it), written the way a shell
    // user knows it.
    QString root = QDir::toNativeSeparators(ContactStore::standardRootPath());
    const QString home = QDir::homePath();
    // Only a path inside the home folder, followed by a separator, is shortened: with home
    // /home/ana, /home/ana/.local/share/x becomes ~/.local/share/x, while /home/anabel/x keeps its
    // full form.
    if (root.startsWith(home + u'/'))
        root = QStringLiteral("~") + root.mid(home.size());
    return QStringLiteral("Using Google or Outlook? Sync the account into a folder of its own under ") + root
           + QStringLiteral(" (vdirsyncer does this) and it'll show up here.");
}

QString ContactAccountsModel::detailLine(const ContactSource& source, const QMap<QString, ContactsService::Counts>& stats)
{
    const auto counts = stats.constFind(source.id);
    // An account the last read did not count shows its kind instead of zero counts.
    if (counts == stats.constEnd())
        return source.kind;
    return LocaleText::count(counts->contacts, QStringLiteral("contact"), QStringLiteral("contacts")) + QStringLiteral(" \u00B7 ")
        + LocaleText::count(counts->birthdays, QStringLiteral("birthday"), QStringLiteral("birthdays"));
}

bool ContactAccountsModel::isEnabled(const AppSettings& settings, const QString& accountID)
{
    // An unset set means no choice was ever stored, so every account counts as on; a stored but
    // empty set turns every account off.
    return !settings.enabledContainerIDs || settings.enabledContainerIDs->contains(accountID);
}

qsizetype ContactAccountsModel::enabledCount(const AppSettings& settings, const QList<ContactSource>& sources)
{
    // With no choice stored this equals sources.size().
    return std::count_if(sources.cbegin(), sources.cend(),
                         [&settings](const ContactSource& source) { return isEnabled(settings, source.id); });
}
