#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>

// Copies the folder tree at from to to (made when missing), files and all.
inline void copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        if (it.fileInfo().isDir())
            QDir().mkpath(target);
        else
            QFile::copy(source, target);
    }
}

// A copy of the sample address book (tests/fixtures/contacts) at folder/contacts, for a test to change
// as it likes. Answers the copy's root.
inline QString copyContactsFixture(const QString& folder)
{
    const QString root = folder + QStringLiteral("/contacts");
    copyTree(QStringLiteral(VELMORA_FIXTURES_DIR "/contacts"), root);
    return root;
}
