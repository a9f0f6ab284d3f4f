/*
 * Draws named symbols as tinted pixmaps and icons. symbolMask builds a black alpha mask, trying
 * the icon theme first when the registry names a theme icon the theme has. If that draws nothing,
 * it uses the bundled SVG, and failing that a ring-and-dot glyph. renderSymbol fills the mask with
 * a colour and caches the result in QPixmapCache, keyed by name, pixel size, colour and theme.
 * Symbols::pixmap and SymbolIconEngine both scale the requested size by the device pixel ratio
 * before calling renderSymbol. An engine without a fixed colour picks one per icon mode from the
 * application palette.
 */
#include "ui-kit/Symbols.h"

#include "ui-kit/Theme.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <optional>

// Static libraries drop the resource initialiser unless something refers to it.
static void initBundledIcons()
{
    // The static local runs its lambda on the first call only, so the resource is registered once
    // however many masks are built.
    static const bool done = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {

struct SymbolSource {
    // A monochrome icon of the freedesktop naming scheme that shows the same thing; empty when none fits
    // closely enough (themes disagree on what some standard names look like, e.g. a chevron for an arrow).
    QString themeName;
};

// Every name has a bundled icon at :/velmora/icons/<name>.svg.
const QHash<QString, SymbolSource>& registry()
{
    static const QHash<QString, SymbolSource> table = {
        {"airplane", {"airplane-mode-symbolic"}},
        {"airplane.circle", {}},
        {"airplane.circle.fill", {}},
        {"arrow.down", {}},
        {"arrow.uturn.backward", {"edit-undo-symbolic"}},
        {"bell.slash", {}},
        {"bell.slash.fill", {}},
        {"birthday.cake", {}},
        {"birthday.cake.fill", {}},
        {"briefcase.fill", {}},
        {"calendar", {"x-office-calendar-symbolic"}},
        {"checkmark", {"object-select-symbolic"}},
        {"checkmark.circle.fill", {}},
        {"checkmark.seal", {}},
        {"chevron.left", {}},
        {"chevron.right", {}},
        {"circle", {}},
        {"clock", {}},
        {"clock.fill", {}},
        {"doc.on.doc", {"edit-copy-symbolic"}},
        {"exclamationmark.triangle", {}},
        {"exclamationmark.triangle.fill", {"dialog-warning-symbolic"}},
        {"gearshape", {"emblem-system-symbolic"}},
        {"gift", {}},
        {"hand.draw.fill", {}},
        {"heart.fill", {}},
        {"house.fill", {}},
        {"info.circle", {}},
        {"list.number", {}},
        {"lock.fill", {"changes-prevent-symbolic"}},
        {"magnifyingglass", {"system-search-symbolic"}},
        {"message.fill", {}},
        {"minus.circle.fill", {}},
        {"paperplane", {}},
        {"paperplane.fill", {}},
        {"pause.circle.fill", {}},
        {"person.2", {}},
        {"person.2.badge.plus", {}},
        {"person.2.fill", {}},
        {"person.3.fill", {}},
        {"person.crop.circle.badge.plus", {}},
        {"plus", {"list-add-symbolic"}},
        {"plus.circle", {}},
        {"plus.circle.fill", {}},
        {"power", {"system-shutdown-symbolic"}},
        {"recordingtape", {}},
        {"sparkles", {}},
        {"trash", {"user-trash-symbolic"}},
        {"xmark.octagon.fill", {}},
    };
    return table;
}

QString bundledPath(const QString& name)
{
    // For example, plus maps to :/velmora/icons/plus.svg.
    return QStringLiteral(":/velmora/icons/") + name + QStringLiteral(".svg");
}

// Returns at the first pixel with any alpha; it tells whether a theme or bundled icon actually
// drew anything.
bool isBlank(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 0)
                return false;
        }
    }
    return true;
}

// Bundled icons are drawn in black with white cut-outs; only how dark a pixel is counts as ink.
void inkFromLuminance(QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Unpremultiplied first: half-transparent white is stored as 128,128,128 and would
            // otherwise count as half ink.
            const QRgb pixel = qUnpremultiply(line[x]);
            // Ink is alpha times darkness. Opaque black gives 255, opaque white gives 0, and black
            // at alpha 128 gives 128.
            const int ink = qAlpha(pixel) * (255 - qGray(pixel)) / 255;
            line[x] = qRgba(0, 0, 0, ink);
        }
    }
}

// A ring with a dot: shown for a name we have no icon for, so nothing is ever blank.
void drawGlyph(QImage& image)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is a tenth of the side, at least 1, and the ring is inset by it. At 20 pixels the
    // pen is 2, the ring spans 2 to 18 and the dot radius is about 3.3.
    const qreal side = qMin(image.width(), image.height());
    const qreal pen = qMax<qreal>(1.0, side / 10.0);
    const QRectF ring(pen, pen, side - 2 * pen, side - 2 * pen);
    painter.setPen(QPen(Qt::black, pen));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(ring.center(), side / 6.0, side / 6.0);
}

// The symbol's shape as an alpha mask (black ink), `pixels` square.
QImage symbolMask(const QString& name, int pixels)
{
    initBundledIcons();
    QImage mask(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    const auto entry = registry().constFind(name);
    if (entry != registry().constEnd()) {
        if (!entry->themeName.isEmpty() && QIcon::hasThemeIcon(entry->themeName)) {
            QPainter painter(&mask);
            // Only this drawing's alpha matters, because renderSymbol's SourceIn fill replaces the
            // theme icon's own colours.
            QIcon::fromTheme(entry->themeName).paint(&painter, mask.rect());
        }
        // When no theme icon was drawn, or one drew nothing at this size, the bundled SVG is used
        // instead and its dark lines are turned into alpha.
        if (isBlank(mask)) {
            QPainter painter(&mask);
            QIcon(bundledPath(name)).paint(&painter, mask.rect());
            painter.end();
            inkFromLuminance(mask);
        }
    }
    if (isBlank(mask))
        drawGlyph(mask);
    return mask;
}

QPixmap renderSymbol(const QString& name, int pixels, const QColor& colour)
{
    // Clamped so that a size of zero or less still yields a 1-pixel image.
    pixels = qMax(1, pixels);
    // The theme name is part of the key because the mask may come from the theme, so switching
    // themes misses the cache. The colour is written as eight ARGB hex digits; opaque red, for
    // example, is ffff0000.
    const QString key = QStringLiteral("velmora-symbol:%1:%2:%3:%4")
                            .arg(name)
                            .arg(pixels)
                            .arg(colour.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(QIcon::themeName());
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QImage image = symbolMask(name, pixels);
    {
        QPainter painter(&image);
        // SourceIn keeps each pixel's alpha and replaces its colour, so a pixel at alpha 128
        // becomes the colour at alpha 128.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), colour);
    }
    QPixmap result = QPixmap::fromImage(image);
    QPixmapCache::insert(key, result);
    return result;
}

class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(QString name, std::optional<QColor> colour)
        : m_name(std::move(name))
        , m_colour(std::move(colour))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Rendered at the device's pixel ratio for sharp output; a ratio of 1 is used when the
        // painter has no device.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const int side = qMin(rect.width(), rect.height());
        QPixmap pixmap = scaledPixmap(QSize(side, side), mode, state, ratio);
        // Centres the square in a non-square rect. A 30x20 rect at the origin, for example, gets a
        // 20-pixel square starting at x 5.
        const QRect target(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
        painter->drawPixmap(target, pixmap);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        const int side = qMin(size.width(), size.height());
        // Renders at physical pixels and then tags the pixmap with the scale. A side of 16 at
        // scale 2, for example, renders 32 pixels but lays out as 16.
        QPixmap result = renderSymbol(m_name, qRound(side * scale), colourFor(mode));
        result.setDevicePixelRatio(scale);
        return result;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = qMin(size.width(), size.height());
        return QSize(side, side);
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(m_name, m_colour); }
    QString key() const override { return QStringLiteral("velmora-symbol"); }
    QString iconName() override { return m_name; }
    // Never null, even for a name the registry lacks, because the mask falls back to the glyph.
    bool isNull() override { return false; }

private:
    QColor colourFor(QIcon::Mode mode) const
    {
        if (m_colour) {
            // A fixed colour keeps 40 percent opacity when disabled; every other mode uses it as
            // is.
            return mode == QIcon::Disabled ? Theme::withOpacity(*m_colour, 0.4) : *m_colour;
        }
        // Read at paint time. Because the colour is part of the cache key, a changed palette
        // produces new pixmaps rather than stale ones.
        const QPalette palette = QGuiApplication::palette();
        switch (mode) {
        case QIcon::Disabled: return palette.color(QPalette::Disabled, QPalette::WindowText);
        case QIcon::Selected: return palette.color(QPalette::Active, QPalette::HighlightedText);
        default: return palette.color(QPalette::Active, QPalette::WindowText);
        }
    }

    QString m_name;
    std::optional<QColor> m_colour;
};

} // namespace

QStringList Symbols::names()
{
    QStringList all = registry().keys();
    // Sorted because QHash keys come in no fixed order.
    all.sort();
    return all;
}

bool Symbols::contains(const QString& name)
{
    return registry().contains(name);
}

QIcon Symbols::icon(const QString& name)
{
    return QIcon(new SymbolIconEngine(name, std::nullopt));
}

QIcon Symbols::icon(const QString& name, const QColor& colour)
{
    return QIcon(new SymbolIconEngine(name, colour));
}

QPixmap Symbols::pixmap(const QString& name, int size, const QColor& colour, qreal devicePixelRatio)
{
    QPixmap result = renderSymbol(name, qRound(size * devicePixelRatio), colour);
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

int Symbols::sizeFor(const QFont& font)
{
    // QFontInfo resolves the font actually used, giving a pixel size even for a point-sized font;
    // the result is kept at 1 or more.
    return qMax(1, QFontInfo(font).pixelSize());
}
