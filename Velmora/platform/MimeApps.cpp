/*
 * Picks the desktop file ID that opens a MIME type by reading XDG mimeapps.list files. listFiles
 * fixes the order of the files, and parse turns each one into groups of keys with ID lists.
 * defaultApplication then walks the parsed files twice: first the Default Applications group, then
 * Added Associations less the removed ones. Each pass takes the first ID that isInstalled finds as
 * a file under an applications folder. Nothing is cached, so every call reads the files again.
 */
#include "platform/MimeApps.h"

#include "platform/PrivateFile.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace {

// mimeapps.list files are a few lines; anything bigger is not one.
constexpr qint64 maxListBytes = 1024 * 1024;

// Splits a colon-separated search path. An unset or empty variable gives the fallback, and empty
// entries are skipped, so "/a::/b" gives ["/a", "/b"].
QStringList pathList(const char* variable, const QString& fallback)
{
    const QString value = qEnvironmentVariable(variable);
    QStringList dirs = (value.isEmpty() ? fallback : value).split(u':', Qt::SkipEmptyParts);
    return dirs;
}

// An unset or empty variable gives $HOME with the suffix appended, e.g. HOME=/home/u gives
// "/home/u/.config".
QString homeDir(const char* variable, const QString& fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? qEnvironmentVariable("HOME") + fallbackUnderHome : value;
}

// group -> key -> the listed desktop IDs, in order.
using ListFile = QHash<QString, QHash<QString, QStringList>>;

// Any read status other than ok, such as a missing or oversized file, gives an empty result, so
// that file simply adds nothing.
ListFile parse(const QString& path)
{
    ListFile groups;
    const PrivateFile::Read read = PrivateFile::readRegularFile(path, maxListBytes);
    if (read.status != PrivateFile::Status::ok)
        return groups;
    QString group;
    for (const QString& raw : QString::fromUtf8(read.bytes).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // A section header: the key lines after it belong to it until the next header.
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // A line without '=', with an empty key or before any header is skipped. A key repeated in
        // one group keeps its last line.
        if (equals <= 0 || group.isEmpty())
            continue;
        QStringList ids;
        // Empty items are dropped, so "text/html=a.desktop;b.desktop;" gives ["a.desktop",
        // "b.desktop"].
        for (const QString& id : line.mid(equals + 1).split(u';', Qt::SkipEmptyParts))
            ids.append(id.trimmed());
        groups[group][line.left(equals).trimmed()] = ids;
    }
    return groups;
}

} // namespace

MimeApps::MimeApps(QString configHome, QStringList configDirs, QString dataHome, QStringList dataDirs,
                   QStringList desktops)
    : m_configHome(std::move(configHome))
    , m_configDirs(std::move(configDirs))
    , m_dataHome(std::move(dataHome))
    , m_dataDirs(std::move(dataDirs))
    , m_desktops(std::move(desktops))
{
}

MimeApps MimeApps::system()
{
    QStringList desktops;
    // Lower-cased so that "KDE" names the file "kde-mimeapps.list".
    for (const QString& desktop : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
        desktops.append(desktop.toLower());
    return MimeApps(homeDir("XDG_CONFIG_HOME", "/.config"), pathList("XDG_CONFIG_DIRS", "/etc/xdg"),
                    homeDir("XDG_DATA_HOME", "/.local/share"), pathList("XDG_DATA_DIRS", "/usr/local/share:/usr/share"),
                    desktops);
}

QStringList MimeApps::listFiles() const
{
    QStringList files;
    // Within each folder the desktop-specific files come first, in XDG_CURRENT_DESKTOP's order,
    // then the plain one. Desktops ["kde"] and folder "/h/.config" give
    // "/h/.config/kde-mimeapps.list", then "/h/.config/mimeapps.list".
    const auto addFolder = [&](const QString& folder) {
        for (const QString& desktop : m_desktops)
            files.append(folder + u'/' + desktop + QStringLiteral("-mimeapps.list"));
        files.append(folder + QStringLiteral("/mimeapps.list"));
    };
    addFolder(m_configHome);
    for (const QString& dir : m_configDirs)
        addFolder(dir);
    addFolder(m_dataHome + QStringLiteral("/applications"));
    for (const QString& dir : m_dataDirs)
        addFolder(dir + QStringLiteral("/applications"));
    return files;
}

bool MimeApps::isInstalled(const QString& desktopID) const
{
    // An ID names a file; one that would leave the applications folder names none.
    if (desktopID.isEmpty() || desktopID.contains(u'/') || desktopID.startsWith(u'.'))
        return false;
    QStringList dataDirs = {m_dataHome};
    dataDirs.append(m_dataDirs);
    // "vendor-app.desktop" may also live as "vendor/app.desktop".
    QStringList names = {desktopID};
    // Each dash is swapped on its own, not in combinations: "org-foo-bar.desktop" also tries
    // "org/foo-bar.desktop" and "org-foo/bar.desktop".
    for (qsizetype dash = desktopID.indexOf(u'-'); dash >= 0; dash = desktopID.indexOf(u'-', dash + 1)) {
        QString nested = desktopID;
        nested[dash] = u'/';
        names.append(nested);
    }
    // The user's data folder is searched before the system ones, and the first match ends the
    // search.
    for (const QString& dir : dataDirs) {
        for (const QString& name : names) {
            if (QFileInfo(dir + QStringLiteral("/applications/") + name).isFile())
                return true;
        }
    }
    return false;
}

std::optional<QString> MimeApps::defaultApplication(const QString& mimeType) const
{
    // Every file is parsed once up front, since both passes below walk the same lists.
    QList<ListFile> lists;
    for (const QString& path : listFiles())
        lists.append(parse(path));
    for (const ListFile& list : lists) {
        for (const QString& id : list.value(QStringLiteral("Default Applications")).value(mimeType)) {
            if (isInstalled(id))
                return id;
        }
    }
    // No installed default: the associations, less those a more important file removed.
    QSet<QString> removed;
    for (const ListFile& list : lists) {
        for (const QString& id : list.value(QStringLiteral("Added Associations")).value(mimeType)) {
            if (!removed.contains(id) && isInstalled(id))
                return id;
        }
        // Removals are recorded only after this file's Added line was checked. So a file's
        // removals hide only IDs that later, less important files add, not its own.
        for (const QString& id : list.value(QStringLiteral("Removed Associations")).value(mimeType))
            removed.insert(id);
    }
    return std::nullopt;
}
