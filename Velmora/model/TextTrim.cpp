#include "model/TextTrim.h"

#include <QStringView>
#include <unicode/uchar.h>

namespace {

bool isSpaceOrTab(char32_t c)
{
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isWhitespaceOrNewline(char32_t c)
{
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

// Every character tested here lies in the Basic Multilingual Plane, so a surrogate is never trimmed and the
// text can be walked by UTF-16 units.
template <typename Pred>
QString trimmed(const QString& text, Pred pred)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && pred(text.at(begin).unicode()))
        ++begin;
    while (end > begin && pred(text.at(end - 1).unicode()))
        --end;
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

} // namespace

QString trimSpacesAndTabs(const QString& text)
{
    return trimmed(text, isSpaceOrTab);
}

QString trimWhitespaceAndNewlines(const QString& text)
{
    return trimmed(text, isWhitespaceOrNewline);
}
