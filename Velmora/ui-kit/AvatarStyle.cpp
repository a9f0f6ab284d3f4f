/*
 * Derives an avatar's initials and gradient from a name alone, so the same name always yields the
 * same result.
 */
#include "ui-kit/AvatarStyle.h"

#include "model/StableHash.h"

#include <QTextBoundaryFinder>

namespace {

QString firstGrapheme(const QString& word)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    const qsizetype end = finder.toNextBoundary();
    // Keeps a letter together with any combining marks that follow it; the finder falls back to
    // the first code unit when it finds no boundary.
    return end > 0 ? word.left(end) : word.left(1);
}

} // namespace

QString AvatarStyle::initials(const QString& name)
{
    // Only the space character separates words: tabs, line breaks and punctuation stay inside a word.
    const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    QString result;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i)
        result += firstGrapheme(words.at(i));
    // "ada lovelace byron" gives "AL"; an empty or all-space name gives "?".
    return result.isEmpty() ? QStringLiteral("?") : result.toUpper();
}

int AvatarStyle::colorIndex(const QString& name)
{
    // The hash of the whole name modulo the number of gradients always stays within range for
    // at().
    return static_cast<int>(stableHash(name) % avatarGradients().size());
}

const AvatarGradient& AvatarStyle::gradient(const QString& name)
{
    return avatarGradients().at(colorIndex(name));
}
