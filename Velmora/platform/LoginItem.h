#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The app's login item: an XDG autostart entry that starts this executable when the user logs in. Its
// status is read back from the entry on disk each time, so an entry removed or switched off elsewhere
// reads as not registered.
class LoginItem {
public:
    enum class Status { notRegistered, enabled };

    // executablePath empty: the running program.
    explicit LoginItem(QString entryPath = defaultEntryPath(), QString executablePath = {});

    // $CONFIG/autostart/quellory.desktop
    static QString defaultEntryPath();

    QString entryPath() const { return m_entryPath; }
    QString executablePath() const { return m_executablePath; }

    // Writes the entry. The error's description on failure.
    std::optional<QString> registerItem() const;
    // Removes the entry; no entry is no error.
    std::optional<QString> unregisterItem() const;

    // Enabled when the entry exists, is not hidden or switched off, and starts this executable.
    Status status() const;

    // The Exec value that runs exactly this program: quoted as an Exec argument, then escaped as a
    // desktop-entry string.
    static QString execValue(const QString& program);
    // The arguments of an Exec value; nothing when it is malformed.
    static std::optional<QStringList> execArguments(const QString& value);

private:
    QString m_entryPath;
    QString m_executablePath;
};
