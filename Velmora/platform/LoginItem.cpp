/*
 * Keeps a desktop autostart entry that starts a given executable at login: registerItem writes the
 * entry through a folder handle, unregisterItem deletes it, and status reads it back from disk
 * each time. Writing and reading meet at the Exec line. execValue quotes and escapes the program
 * path, and execArguments undoes both layers so status can compare the first argument with the
 * stored executable path. The entry parser keeps only the first value of each key in the [Desktop
 * Entry] group, and a hidden or switched-off entry counts as not registered.
 */
#include "platform/LoginItem.h"

#include "platform/PrivateFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>

namespace {

// An autostart entry is a few lines; anything bigger is not ours.
constexpr qint64 kMaxEntryBytes = 1024 * 1024;

// Characters that must be escaped with a backslash inside a quoted Exec argument.
bool needsBackslashInQuotes(QChar c)
{
    return c == u'"' || c == u'`' || c == u'$' || c == u'\\';
}

// The desktop-entry string escapes: \s \n \t \r \\.
QString unescapeString(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case u's': out += u' '; break;
        case u'n': out += u'\n'; break;
        case u't': out += u'\t'; break;
        case u'r': out += u'\r'; break;
        case u'\\': out += u'\\'; break;
        // An unknown escape, such as a backslash before q, keeps both characters.
        default: out += c; out += next; break;
        }
    }
    return out;
}

// The [Desktop Entry] group's keys (without locale variants) of an entry file's text.
QMap<QString, QString> desktopEntryKeys(const QString& text)
{
    QMap<QString, QString> keys;
    bool inEntry = false;
    for (const QString& rawLine : text.split(u'\n')) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Any other group header ends the entry group, so keys in later groups are ignored.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inEntry || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // The first occurrence of a key wins, and later repeats in the group are dropped.
        if (!keys.contains(key))
            keys.insert(key, line.mid(equals + 1).trimmed());
    }
    return keys;
}

} // namespace

LoginItem::LoginItem(QString entryPath, QString executablePath)
    : m_entryPath(std::move(entryPath)),
      m_executablePath(executablePath.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(executablePath))
{
}

QString LoginItem::defaultEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart/quellory.desktop";
}

QString LoginItem::execValue(const QString& program)
{
    // Quoting comes first, then percent doubling, then string escaping. For example, /a b/$x
    // becomes "/a b/\$x" with its quotes, and the second pass turns this into "/a b/\\$x".
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (needsBackslashInQuotes(c))
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    quoted.replace(u'%', QLatin1String("%%"));

    // This pass doubles every backslash, including those added for quoting, because a reader
    // undoes the string layer before it splits arguments.
    QString value;
    for (const QChar c : quoted) {
        switch (c.unicode()) {
        case u'\\': value += QLatin1String("\\\\"); break;
        case u'\n': value += QLatin1String("\\n"); break;
        case u'\t': value += QLatin1String("\\t"); break;
        case u'\r': value += QLatin1String("\\r"); break;
        default: value += c; break;
        }
    }
    return value;
}

std::optional<QStringList> LoginItem::execArguments(const QString& value)
{
    // String escapes are undone before splitting, the reverse of execValue's outer layer.
    const QString command = unescapeString(value);
    QStringList arguments;
    QString current;
    bool inArgument = false;
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar c = command[i];
        // Unquoted whitespace ends an argument, and runs of spaces produce no empty arguments.
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inArgument)
                arguments.append(current);
            current.clear();
            inArgument = false;
        } else if (c == u'"') {
            // This is set before the closing quote is found, so an empty "" still yields an empty
            // argument.
            inArgument = true;
            for (++i;; ++i) {
                if (i >= command.size())
                    return std::nullopt; // quote not closed
                const QChar q = command[i];
                if (q == u'"')
                    break;
                // Only a backslash before one of the four special characters escapes it; any other
                // backslash is kept literally.
                if (q == u'\\' && i + 1 < command.size() && needsBackslashInQuotes(command[i + 1]))
                    current += command[++i];
                else
                    current += q;
            }
        } else {
            inArgument = true;
            current += c;
        }
    }
    if (inArgument)
        arguments.append(current);
    // A literal percent sign is written %%, quoted or not.
    for (QString& argument : arguments)
        argument.replace(QLatin1String("%%"), QLatin1String("%"));
    return arguments;
}

std::optional<QString> LoginItem::registerItem() const
{
    const QFileInfo info(m_entryPath);
    // The autostart folder and its entries are the desktop's, readable as the folder allows.
    const FolderHandle folder = FolderHandle::make(info.absolutePath(), FolderHandle::Access::asFolderAllows);
    // An error string means failure; std::nullopt means the entry was written.
    if (!folder.isOpen())
        return QStringLiteral("Couldn't create the folder %1.").arg(info.absolutePath());
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Quellory\n"
                                         "Exec=%1\n")
                              .arg(execValue(m_executablePath));
    QString error;
    if (!folder.write(info.fileName(), entry.toUtf8(), FolderHandle::Access::asFolderAllows, &error))
        return QStringLiteral("Couldn't add Quellory to the login items: %1").arg(error);
    return std::nullopt;
}

std::optional<QString> LoginItem::unregisterItem() const
{
    QFile file(m_entryPath);
    // QFile::exists follows links, so a dangling symlink reads as absent; it is checked separately
    // so that it is still removed.
    if (!file.exists() && !QFileInfo(m_entryPath).isSymLink())
        return std::nullopt;
    if (!file.remove())
        return QStringLiteral("Couldn't remove %1: %2").arg(m_entryPath, file.errorString());
    return std::nullopt;
}

LoginItem::Status LoginItem::status() const
{
    // At most kMaxEntryBytes are read, and any status other than ok, including a missing file,
    // reads as not registered.
    const PrivateFile::Read entry = PrivateFile::readRegularFile(m_entryPath, kMaxEntryBytes);
    if (entry.status != PrivateFile::Status::ok)
        return Status::notRegistered;
    const auto keys = desktopEntryKeys(QString::fromUtf8(entry.bytes));
    if (keys.value("Hidden") == QLatin1String("true") || keys.value("X-GNOME-Autostart-enabled") == QLatin1String("false"))
        return Status::notRegistered;
    const auto arguments = execArguments(keys.value("Exec"));
    // An unparsable, empty or other-program Exec line reads as not registered, and only the first
    // argument is compared.
    if (!arguments || arguments->isEmpty() || arguments->first() != m_executablePath)
        return Status::notRegistered;
    return Status::enabled;
}
