#pragma once

#include "support/TestHome.h"

#include <QProcessEnvironment>

// The environment of one of our programs run as a child of a test: the test's home and folders, UTC, no
// display, and no leak report from a sanitized build when it ends.
inline QProcessEnvironment programEnvironment(const TestHome& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.dataDir());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.configDir());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.runtimeDir());
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return env;
}
