#include "model/NameSearch.h"

QString NameSearch::key(const QString& text)
{
    // Decomposed, the accents are marks of their own and drop out; case folding then makes "É" and "é" one.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString key;
    key.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing)
            continue;
        key.append(c);
    }
    return key.toCaseFolded();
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
