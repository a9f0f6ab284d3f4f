#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The desktop's choice of application for a MIME type or URL scheme ("x-scheme-handler/mailto"), read from
// the XDG mimeapps.list files: the user's, then the system's, each desktop-specific list before the plain
// one. The first installed application listed as the default wins; without one, the first installed one
// associated with the type.
class MimeApps {
public:
    // The folders to read: user config, system config, user data, system data (the last two hold
    // "applications/").
    MimeApps(QString configHome, QStringList configDirs, QString dataHome, QStringList dataDirs, QStringList desktops);

    // From the XDG variables and their defaults, and XDG_CURRENT_DESKTOP.
    static MimeApps system();

    // The mimeapps.list files, in the order they are consulted.
    QStringList listFiles() const;
    // The desktop file ID ("org.mozilla.Thunderbird.desktop") of the application that opens the type.
    std::optional<QString> defaultApplication(const QString& mimeType) const;

private:
    bool isInstalled(const QString& desktopID) const;

    QString m_configHome;
    QStringList m_configDirs;
    QString m_dataHome;
    QStringList m_dataDirs;
    QStringList m_desktops;
};
