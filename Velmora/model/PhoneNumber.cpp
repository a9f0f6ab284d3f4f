#include "model/PhoneNumber.h"

#include <algorithm>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace {

bool hasNumericType(UChar32 c)
{
    return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// One character break iterator per thread, with the text it walks: making an iterator loads rule data, and
// iterators are not thread-safe. The iterator keeps a reference to its text, so the text lives beside it.
struct CharacterBreaks {
    // Declared first so it outlives the iterator that refers to it.
    icu::UnicodeString text;
    std::unique_ptr<icu::BreakIterator> iterator;

    CharacterBreaks()
    {
        UErrorCode status = U_ZERO_ERROR;
        iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            iterator.reset();
    }
};

} // namespace

QStringList PhoneNumber::numericClusters(const QString& phone)
{
    QStringList clusters;
    if (phone.isEmpty())
        return clusters;
    // Numbers are nearly always plain ASCII, where the numeric characters are exactly 0-9 and each stands
    // alone; a send pass asks for every text it considers, so that case skips the break iterator.
    if (std::all_of(phone.cbegin(), phone.cend(), [](QChar ch) { return ch.unicode() < 0x80; })) {
        for (const QChar ch : phone) {
            if (ch >= u'0' && ch <= u'9')
                clusters.append(QString(ch));
        }
        return clusters;
    }
    thread_local CharacterBreaks breaks;
    icu::UnicodeString& text = breaks.text;
    text.setTo(reinterpret_cast<const UChar*>(phone.utf16()), static_cast<int32_t>(phone.size()));
    if (!breaks.iterator) {
        // Without break data fall back to single code points.
        for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
            const UChar32 c = text.char32At(i);
            if (hasNumericType(c))
                clusters.append(phone.mid(i, U16_LENGTH(c)));
        }
        return clusters;
    }
    icu::BreakIterator& iterator = *breaks.iterator;
    iterator.setText(text);
    for (int32_t start = iterator.first(), end = iterator.next(); end != icu::BreakIterator::DONE;
         start = end, end = iterator.next()) {
        if (hasNumericType(text.char32At(start)))
            clusters.append(phone.mid(start, end - start));
    }
    return clusters;
}

QString PhoneNumber::numericCharacters(const QString& phone)
{
    return numericClusters(phone).join(QString());
}

qsizetype PhoneNumber::numericCharacterCount(const QString& phone)
{
    return numericClusters(phone).size();
}

QString PhoneNumber::lastTen(const QString& phone)
{
    const QStringList clusters = numericClusters(phone);
    return clusters.mid(qMax<qsizetype>(0, clusters.size() - keyLength)).join(QString());
}

std::optional<QString> PhoneNumber::phoneKey(const QString& phone)
{
    const QStringList clusters = numericClusters(phone);
    if (clusters.size() < minimumKeyLength)
        return std::nullopt;
    return clusters.mid(qMax<qsizetype>(0, clusters.size() - keyLength)).join(QString());
}
