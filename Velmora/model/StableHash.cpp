#include "model/StableHash.h"

#include <QChar>

qint64 stableHash(const QString& text)
{
    constexpr quint64 mask = 0x7FFFFFFF;
    quint64 h = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t u = text.at(i).unicode();
        // A surrogate pair is one scalar value; a lone surrogate is hashed as it stands.
        if (QChar::isHighSurrogate(u) && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            u = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        h = (h * 31 + u) & mask;
    }
    return static_cast<qint64>(h);
}
