#pragma once

#include <QString>
#include <QTemporaryDir>

// Points HOME and the XDG folders at a fresh temporary folder for as long as it lives, so a test never
// reads or writes the real home. Restores the previous values when destroyed.
class TestHome {
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    QString path() const { return m_dir.path(); }
    QString dataDir() const;    // $XDG_DATA_HOME
    QString configDir() const;  // $XDG_CONFIG_HOME
    QString runtimeDir() const; // $XDG_RUNTIME_DIR

private:
    QTemporaryDir m_dir;
    QList<QPair<QByteArray, QByteArray>> m_saved;
};
