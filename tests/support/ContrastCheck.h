#pragma once

// Reads a screenshot of a widget the way a person with low vision would: every text against what is drawn
// behind it at 4.5:1 (3:1 for large text), the border of every text or time field against what surrounds it
// at 3:1, and every disabled push button without the fill that makes an enabled one look pressable (WCAG AA).
//
//     const QImage picture = view.grab().toImage();
//     EXPECT_EQ(ContrastCheck::problems(&view, picture), QStringList());
//
// A label's text colour is its palette colour laid over the colour found most often behind it in the
// picture, so translucent tones count as they show; a button's is read from the picture (its look may come
// from a style sheet). Widgets drawn entirely by hand are not read.

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>
#include <cmath>
#include <optional>

namespace ContrastCheck {

inline qreal luminance(const QColor& colour)
{
    const auto channel = [](qreal c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

inline qreal ratio(const QColor& a, const QColor& b)
{
    const qreal la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour as it shows over an opaque background.
inline QColor over(const QColor& colour, const QColor& background)
{
    const qreal a = colour.alphaF();
    return QColor::fromRgbF(float(colour.redF() * a + background.redF() * (1 - a)),
                            float(colour.greenF() * a + background.greenF() * (1 - a)),
                            float(colour.blueF() * a + background.blueF() * (1 - a)));
}

namespace detail {

// The widget's visible rectangle in the picture's pixels; empty when nothing of it shows.
inline QRect shownRect(const QWidget* widget, const QWidget* root, const QImage& image)
{
    const QRect visible = widget->visibleRegion().boundingRect();
    if (visible.isEmpty())
        return {};
    const qreal scale = image.devicePixelRatio();
    const QRect inRoot(widget->mapTo(root, visible.topLeft()), visible.size());
    const QRect pixels(QPoint(qRound(inRoot.x() * scale), qRound(inRoot.y() * scale)),
                       QSize(qRound(inRoot.width() * scale), qRound(inRoot.height() * scale)));
    return pixels.intersected(image.rect());
}

inline QColor dominant(const QImage& image, const QRect& rect)
{
    QHash<QRgb, int> counts;
    QRgb best = 0;
    int bestCount = -1;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb pixel = image.pixel(x, y) | 0xff000000u;
            const int count = ++counts[pixel];
            if (count > bestCount) {
                best = pixel;
                bestCount = count;
            }
        }
    }
    return QColor::fromRgb(best);
}

inline QString describe(const QWidget* widget, const QString& text)
{
    QString out = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        out += u'#' + widget->objectName();
    QString shown = text.simplified();
    if (shown.size() > 40)
        shown = shown.left(39) + u'…';
    return shown.isEmpty() ? out : out + QStringLiteral(" \"") + shown + u'"';
}

inline bool isLarge(const QFont& font)
{
    const qreal points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
    return points >= 18 || (points >= 14 && font.weight() >= QFont::Bold);
}

inline bool exactly(const QWidget* widget, const QMetaObject& type) { return widget->metaObject() == &type; }

// The colour in the rectangle that stands out most from the background, among those drawn in at least a few
// pixels (the cores of the glyphs rather than their smoothed edges).
inline std::optional<QColor> strongest(const QImage& image, const QRect& rect, const QColor& background)
{
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    }
    std::optional<QColor> best;
    qreal bestRatio = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const QColor colour = QColor::fromRgb(it.key());
        if (it.value() >= 3 && ratio(colour, background) > bestRatio) {
            best = colour;
            bestRatio = ratio(colour, background);
        }
    }
    return best;
}

// role: the palette colour the text is drawn in; none to read it from the picture (buttons, whose look
// may come from a style sheet or the style rather than the palette).
inline void checkText(const QWidget* widget, const QString& text, std::optional<QPalette::ColorRole> role,
                      const QWidget* root, const QImage& image, QStringList& problems)
{
    // Text partly scrolled out of view is read where it shows in full.
    if (widget->visibleRegion().boundingRect() != widget->rect())
        return;
    QRect rect = shownRect(widget, root, image);
    if (!role)
        rect = rect.adjusted(3, 3, -3, -3);
    if (rect.width() <= 0 || rect.height() <= 0 || text.trimmed().isEmpty())
        return;
    const QColor background = dominant(image, rect);
    std::optional<QColor> drawn = role ? over(widget->palette().color(QPalette::Active, *role), background)
                                       : strongest(image, rect, background);
    if (!drawn)
        return;
    const QColor foreground = *drawn;
    const qreal needed = isLarge(widget->font()) ? 3.0 : 4.5;
    const qreal has = ratio(foreground, background);
    if (has + 0.005 < needed) {
        problems.append(QStringLiteral("text %1: %2 on %3 is %4:1, needs %5:1")
                            .arg(describe(widget, text), foreground.name(), background.name())
                            .arg(has, 0, 'f', 2)
                            .arg(needed, 0, 'f', 1));
    }
}

// The field's border at the middle of its leading edge against what lies just outside it.
inline void checkBorder(const QWidget* field, const QWidget* root, const QImage& image, QStringList& problems)
{
    const QRect rect = shownRect(field, root, image);
    // A focused field shows its focus ring there instead, a different matter.
    if (rect.width() < 8 || rect.height() < 8 || field->visibleRegion().boundingRect() != field->rect()
        || field->hasFocus())
        return;
    const int y = rect.center().y();
    if (rect.left() < 2)
        return;
    const QColor outside = QColor::fromRgb(image.pixel(rect.left() - 2, y) | 0xff000000u);
    qreal best = 1;
    QColor border = outside;
    for (int x = rect.left(); x < rect.left() + 3; ++x) {
        const QColor candidate = QColor::fromRgb(image.pixel(x, y) | 0xff000000u);
        if (ratio(candidate, outside) > best) {
            best = ratio(candidate, outside);
            border = candidate;
        }
    }
    if (best + 0.005 < 3.0) {
        problems.append(QStringLiteral("border %1: %2 on %3 is %4:1, needs 3.0:1")
                            .arg(describe(field, field->accessibleName()), border.name(), outside.name())
                            .arg(best, 0, 'f', 2));
    }
}

// A disabled push button shows what lies behind it rather than a fill of its own.
inline void checkDisabled(const QPushButton* button, const QWidget* root, const QImage& image, QStringList& problems)
{
    const QRect rect = shownRect(button, root, image);
    if (rect.width() < 8 || rect.height() < 8 || rect.left() < 2 || button->isFlat())
        return;
    const QColor fill = dominant(image, rect.adjusted(2, 2, -2, -2));
    const QColor outside = QColor::fromRgb(image.pixel(rect.left() - 2, rect.center().y()) | 0xff000000u);
    if (ratio(fill, outside) > 1.1) {
        problems.append(QStringLiteral("disabled %1 keeps a fill: %2 on %3")
                            .arg(describe(button, button->text()), fill.name(), outside.name()));
    }
}

} // namespace detail

inline QStringList problems(QWidget* root, const QImage& image)
{
    using namespace detail;
    QStringList found;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(root) || widget->size().isEmpty())
            continue;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->isEnabled() && label->pixmap().isNull())
                checkText(label, label->text(), label->foregroundRole(), root, image, found);
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            if (!button->isEnabled())
                checkDisabled(button, root, image, found);
            else if (exactly(button, QPushButton::staticMetaObject))
                checkText(button, button->text(), std::nullopt, root, image, found);
        } else if (exactly(widget, QToolButton::staticMetaObject) || exactly(widget, QCheckBox::staticMetaObject)
                   || exactly(widget, QRadioButton::staticMetaObject)) {
            const auto* other = static_cast<QAbstractButton*>(widget);
            if (other->isEnabled()) {
                const bool onButton = exactly(widget, QToolButton::staticMetaObject);
                checkText(other, other->text(), onButton ? std::nullopt : std::optional(QPalette::WindowText), root,
                          image, found);
            }
        } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            if (line->hasFrame() && !qobject_cast<QAbstractSpinBox*>(line->parentWidget())
                && !qobject_cast<QComboBox*>(line->parentWidget()))
                checkBorder(line, root, image, found);
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
            if (spin->hasFrame())
                checkBorder(spin, root, image, found);
        } else if (qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget)) {
            if (static_cast<QFrame*>(widget)->frameShape() != QFrame::NoFrame)
                checkBorder(widget, root, image, found);
        }
    }
    return found;
}

} // namespace ContrastCheck
