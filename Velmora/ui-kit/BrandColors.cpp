/*
 * Builds the brand colours and gradients as function-local statics, so each is made on its first
 * request and the same object is returned by reference afterwards. diagonalGradient is the one
 * builder. brandGradient and brandTextGradient each keep a left-to-right and a right-to-left
 * instance of it; the text variant first deepens both colours through Theme::behindWhiteText.
 */
#include "ui-kit/BrandColors.h"

#include "ui-kit/Theme.h"

const QColor& brandCoral()
{
    static const QColor colour = QColor::fromRgbF(1.0f, 0.54f, 0.36f);
    return colour;
}

const QColor& brandPink()
{
    static const QColor colour = QColor::fromRgbF(1.0f, 0.24f, 0.5f);
    return colour;
}

QLinearGradient diagonalGradient(const QColor& first, const QColor& second, Qt::LayoutDirection direction)
{
    const bool rightToLeft = direction == Qt::RightToLeft;
    // In ObjectMode, 0..1 spans the filled shape's bounding box. Left to right runs from (0,0) to
    // (1,1), and right to left mirrors it to run from (1,0) to (0,1), so the first colour always
    // sits at the top-leading corner.
    QLinearGradient gradient(QPointF(rightToLeft ? 1 : 0, 0), QPointF(rightToLeft ? 0 : 1, 1));
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, first);
    gradient.setColorAt(1, second);
    return gradient;
}

const QLinearGradient& brandGradient(Qt::LayoutDirection direction)
{
    static const QLinearGradient leftToRight = diagonalGradient(brandCoral(), brandPink(), Qt::LeftToRight);
    static const QLinearGradient rightToLeft = diagonalGradient(brandCoral(), brandPink(), Qt::RightToLeft);
    return direction == Qt::RightToLeft ? rightToLeft : leftToRight;
}

const QLinearGradient& brandTextGradient(Qt::LayoutDirection direction)
{
    // Both directions share these deepened colours, so Theme::behindWhiteText runs only once per
    // colour.
    static const QColor coral = Theme::behindWhiteText(brandCoral());
    static const QColor pink = Theme::behindWhiteText(brandPink());
    static const QLinearGradient leftToRight = diagonalGradient(coral, pink, Qt::LeftToRight);
    static const QLinearGradient rightToLeft = diagonalGradient(coral, pink, Qt::RightToLeft);
    return direction == Qt::RightToLeft ? rightToLeft : leftToRight;
}

const QList<AvatarGradient>& avatarGradients()
{
    static const QList<AvatarGradient> pairs = {
        {QColor::fromRgbF(1.0f, 0.55f, 0.4f), QColor::fromRgbF(1.0f, 0.3f, 0.45f)},
        {QColor::fromRgbF(1.0f, 0.78f, 0.25f), QColor::fromRgbF(1.0f, 0.55f, 0.2f)},
        {QColor::fromRgbF(0.55f, 0.48f, 1.0f), QColor::fromRgbF(0.4f, 0.3f, 0.95f)},
        {QColor::fromRgbF(0.25f, 0.75f, 0.85f), QColor::fromRgbF(0.2f, 0.5f, 0.95f)},
        {QColor::fromRgbF(0.35f, 0.8f, 0.55f), QColor::fromRgbF(0.15f, 0.62f, 0.5f)},
        {QColor::fromRgbF(0.95f, 0.45f, 0.8f), QColor::fromRgbF(0.7f, 0.3f, 0.9f)},
    };
    return pairs;
}
