#include "model/NameSearch.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

QString NameSearch::key(const QString& text)
{
    // Decomposed, the accents are marks of their own and drop out; full case folding then makes "É" and "é"
    // one, and "ß" the "ss" people type for it ("Gross" finds Groß).
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString bare;
    bare.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing)
            continue;
        bare.append(c);
    }
    icu::UnicodeString folded(false, reinterpret_cast<const UChar*>(bare.utf16()), static_cast<int32_t>(bare.size()));
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    return QString(reinterpret_cast<const QChar*>(folded.getBuffer()), folded.length());
}

bool NameSearch::matches(const QString& name, const QString& search)
{
    return key(name).contains(key(search));
}

const QString& NameSearch::Keys::of(const QString& name)
{
    auto found = m_keys.constFind(name);
    if (found == m_keys.constEnd())
        found = m_keys.insert(name, key(name));
    return *found;
}

void NameSearch::Keys::trim(qsizetype people)
{
    if (m_keys.size() > 2 * people + 64)
        m_keys.clear();
}
