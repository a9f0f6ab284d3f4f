#pragma once

#include <QHashFunctions>
#include <QString>

// One Contacts account (container) as the settings show it.
struct ContactSource {
    QString id;
    QString name;
    QString kind;

    friend bool operator==(const ContactSource&, const ContactSource&) = default;
};

inline size_t qHash(const ContactSource& source, size_t seed = 0)
{
    return qHashMulti(seed, source.id, source.name, source.kind);
}
