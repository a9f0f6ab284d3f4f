/*
 * Gives a test a home of its own in a temporary folder. The constructor saves HOME and the four
 * XDG variables, makes the data, config, runtime and cache folders inside the temporary folder and
 * points the variables at them. The destructor puts the saved values back.
 */
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {
const char* const kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"};
}

TestHome::TestHome()
{
    // Q_ASSERT only checks in debug builds; a release build would go on with an empty path.
    Q_ASSERT(m_dir.isValid());
    for (const char* name : kVariables)
        m_saved.append({name, qgetenv(name)});
    const QString root = m_dir.path();
    QDir(root).mkpath("data");
    QDir(root).mkpath("config");
    QDir(root).mkpath("runtime");
    QDir(root).mkpath("cache");
    // The XDG base directory rules ask for a runtime folder that only its owner may enter (0700),
    // and QStandardPaths checks that before it uses the folder.
    QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_DATA_HOME", dataDir().toUtf8());
    qputenv("XDG_CONFIG_HOME", configDir().toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtimeDir().toUtf8());
    qputenv("XDG_CACHE_HOME", (root + "/cache").toUtf8());
}

TestHome::~TestHome()
{
    for (const auto& [name, value] : m_saved)
        qputenv(name.constData(), value);
}

QString TestHome::dataDir() const { return m_dir.path() + "/data"; }
QString TestHome::configDir() const { return m_dir.path() + "/config"; }
QString TestHome::runtimeDir() const { return m_dir.path() + "/runtime"; }
