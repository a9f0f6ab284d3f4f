/*
 * Compares names with an ICU collator for the locale, kept in a process-wide cache. When no
 * collator can be made, or a comparison fails, it falls back to Qt's case-insensitive comparison.
 */
#include "model/SortByName.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <memory>
#include <unicode/coll.h>
#include <unicode/unistr.h>

namespace {

// A collator is costly to make and safe to share for comparing, so one is kept per locale.
std::shared_ptr<const icu::Collator> collatorFor(const QLocale& locale)
{
    // The mutex guards only the cache lookup and insert. Comparisons run on the shared collator
    // without holding it.
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<const icu::Collator>> collators;
    const QString name = locale.name();
    QMutexLocker lock(&mutex);
    auto found = collators.constFind(name);
    if (found != collators.constEnd())
        return found.value();
    UErrorCode status = U_ZERO_ERROR;
    // The Qt locale name, such as "de_DE", is handed to ICU as the locale id.
    std::shared_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale(name.toUtf8().constData()), status));
    if (U_FAILURE(status) || !made) {
        made.reset();
    } else {
        // Secondary strength: letters and accents count, letter case does not.
        made->setStrength(icu::Collator::SECONDARY);
    }
    // A failed creation is cached as null, so later calls for that locale go straight to the
    // fallback without asking ICU again.
    collators.insert(name, made);
    return made;
}

icu::UnicodeString unicodeText(const QString& text)
{
    // Wraps the QString's UTF-16 units, with its unit count as the length.
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

} // namespace

bool localizedCaseInsensitiveLess(const QString& a, const QString& b, const QLocale& locale)
{
    const std::shared_ptr<const icu::Collator> collator = collatorFor(locale);
    if (!collator)
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = collator->compare(unicodeText(a), unicodeText(b), status);
    if (U_FAILURE(status))
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    // Equal and greater both give false, so equal names are never "less" and stable_sort keeps
    // their order.
    return result == UCOL_LESS;
}
