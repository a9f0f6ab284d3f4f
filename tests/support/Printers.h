#pragma once

// Readable gtest failure messages for Qt values (otherwise they print as byte dumps). Included into every
// test source by the build.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <ostream>

inline void PrintTo(const QString& value, std::ostream* os) { *os << '"' << value.toStdString() << '"'; }
inline void PrintTo(const QByteArray& value, std::ostream* os) { *os << '"' << value.toStdString() << '"'; }
inline void PrintTo(const QDateTime& value, std::ostream* os)
{
    *os << (value.isValid() ? value.toString(Qt::ISODateWithMs).toStdString() : std::string("(invalid date)"));
}
