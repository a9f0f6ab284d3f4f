#include "screens/holidays/SortCardStack.h"

#include "screens/holidays/SortPeoplePresenter.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Theme.h"
#include "ui-kit/Typography.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal cornerRadius = 28;
constexpr qreal shadowRadius = 14;
constexpr qreal shadowDrop = 6;
// Far enough that a card flying off has left the stage before it has faded.
constexpr qreal flyDistance = 600;
constexpr qreal dragStartDistance = 10;

QPointF point(QSizeF size) { return {size.width(), size.height()}; }

qreal lerp(qreal from, qreal to, qreal t) { return from + (to - from) * t; }

// The transparent layer over the stage that the cards are drawn on; clicks go through it.
class CardLayer : public QWidget {
public:
    CardLayer(SortCardStack* stack, QWidget* stage) : QWidget(stage), m_stack(stack)
    {
        setObjectName(QStringLiteral("cardLayer"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(stage->rect());
        raise();
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_stack)
            return;
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        m_stack->paintCards(painter);
    }

private:
    QPointer<SortCardStack> m_stack;
};

// A soft black shadow under the card's shape, a little below it: widening layers, fainter outwards, that add
// up to 12 % where they all overlap.
void paintShadow(QPainter& painter, const QRectF& card)
{
    constexpr int layers = 7;
    constexpr qreal weights = (layers + 1) / 2.0; // the sum of 1, 6/7, ..., 1/7
    for (int i = layers; i >= 1; --i) {
        const qreal spread = shadowRadius * i / layers;
        QPainterPath path;
        path.addRoundedRect(card.adjusted(-spread, -spread, spread, spread).translated(0, shadowDrop),
                            cornerRadius + spread, cornerRadius + spread);
        QColor shade(Qt::black);
        shade.setAlphaF(float(0.12 / weights * (1.0 - qreal(i - 1) / layers)));
        painter.fillPath(path, shade);
    }
}

// The choice's title and symbol in white on a capsule of its colour, 20 points below the card's top edge.
void paintHint(QPainter& painter, const QRectF& card, SortChoice choice, const QPalette& palette, qreal pixelRatio)
{
    const QFont font = Typography::font(Typography::Style::headline);
    const QFontMetricsF metrics(font);
    const QString title = SortChoices::title(choice);
    const int symbolSize = Symbols::sizeFor(font);
    constexpr qreal gap = 6;
    const qreal contentWidth = symbolSize + gap + metrics.horizontalAdvance(title);
    const qreal contentHeight = std::max<qreal>(metrics.height(), symbolSize);
    const QRectF capsule(card.center().x() - (contentWidth + 28) / 2, card.top() + 20, contentWidth + 28,
                         contentHeight + 16);
    QPainterPath path;
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.fillPath(path, Theme::behindWhiteText(SortChoices::colour(choice).value_or(Theme::gray(palette))));
    const QPointF origin = capsule.topLeft() + QPointF(14, 8);
    painter.drawPixmap(QPointF(origin.x(), origin.y() + (contentHeight - symbolSize) / 2),
                       Symbols::pixmap(SortChoices::symbol(choice), symbolSize, Qt::white, pixelRatio));
    painter.setPen(Qt::white);
    painter.setFont(font);
    painter.drawText(QRectF(origin.x() + symbolSize + gap, origin.y(), metrics.horizontalAdvance(title) + 1,
                            contentHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, title);
}

struct Pose {
    QSizeF offset;
    qreal scale = 1;
    qreal drop = 0;
    qreal opacity = 1;
    std::optional<SortChoice> hint;
};

// Moved by the offset, tilted clockwise by its width, then scaled about its centre.
void paintCard(QPainter& painter, const QPixmap& picture, const QRectF& rest, const Pose& pose,
               const QPalette& palette)
{
    if (picture.isNull() || pose.opacity <= 0)
        return;
    painter.save();
    painter.translate(rest.center() + point(pose.offset) + QPointF(0, pose.drop));
    painter.rotate(pose.offset.width() * SortCardStack::tiltPerPoint);
    painter.scale(pose.scale, pose.scale);
    painter.setOpacity(pose.opacity);
    const QRectF card(-rest.width() / 2, -rest.height() / 2, rest.width(), rest.height());
    paintShadow(painter, card);
    painter.drawPixmap(card, picture, QRectF(QPointF(), QSizeF(picture.size())));
    if (pose.hint)
        paintHint(painter, card, *pose.hint, palette, picture.devicePixelRatio());
    painter.restore();
}

} // namespace

SortCardStack::SortCardStack(QWidget* stage, std::function<SortPersonCard*(const RawContact&)> makeCard,
                             QWidget* parent)
    : QWidget(parent), m_stage(stage), m_makeCard(std::move(makeCard))
{
    // Shrinks towards its tight cards before anything under it is pushed out of view.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_layer = new CardLayer(this, stage);
    stage->installEventFilter(this);

    connect(&m_move, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const QPointF at = value.toPointF();
        m_offset = QSizeF(at.x(), at.y());
        repaintStage();
    });
    m_swap.setStartValue(0.0);
    m_swap.setEndValue(1.0);
    m_swap.setDuration(flyOutMs);
    connect(&m_swap, &QVariantAnimation::valueChanged, this, &SortCardStack::repaintStage);
    connect(&m_swap, &QVariantAnimation::finished, this, [this] {
        m_leaving.reset();
        m_promoting = false;
        repaintStage();
    });
}

SortCardStack::~SortCardStack()
{
    delete m_layer.data();
}

std::optional<SortChoice> SortCardStack::hint() const
{
    return SortPeoplePresenter::dragHint(m_drag);
}

bool SortCardStack::isAnimating() const
{
    return m_move.state() == QAbstractAnimation::Running || m_swap.state() == QAbstractAnimation::Running;
}

void SortCardStack::present(Shown& shown, const std::optional<RawContact>& person, const QString& name)
{
    delete shown.card.data();
    shown = Shown{person, nullptr, QPixmap()};
    if (!person)
        return;
    SortPersonCard* card = m_makeCard(*person);
    card->setObjectName(name);
    card->setParent(this);
    // Never on screen itself: it is drawn, moved and tilted, from a picture.
    card->hide();
    shown.card = card;
}

void SortCardStack::setPeople(const std::optional<RawContact>& front, const std::optional<RawContact>& back)
{
    const auto idOf = [](const std::optional<RawContact>& person) { return person ? person->id : QString(); };
    // A hidden stack just takes the new people.
    const bool animate = isVisible();
    if (idOf(front) != idOf(m_front.person)) {
        m_swap.stop();
        m_leaving.reset();
        if (animate && m_front.card && !m_offset.isNull()) {
            // Filed while moved off the middle: the card goes on the way its hint pointed.
            Leaving leaving{picture(m_front), restRect(), m_offset, m_offset, hint()};
            QSizeF heading = leaving.hint ? SortChoices::flingOffset(*leaving.hint) : m_offset;
            const qreal length = std::hypot(heading.width(), heading.height());
            heading *= flyDistance / length;
            leaving.to = m_offset + heading;
            m_leaving = leaving;
        }
        m_promoting = animate && front && m_back.person && m_back.person->id == front->id;
        // A drag of the card that left (a key's filing landing mid-drag) ends with it: letting go must not
        // file the person who took its place.
        m_pressed = false;
        m_dragging = false;
        m_move.stop();
        m_offset = QSizeF();
        m_drag = QSizeF();
        present(m_front, front, QStringLiteral("frontCard"));
        if (m_leaving || m_promoting)
            m_swap.start();
    } else if (front != m_front.person) {
        present(m_front, front, QStringLiteral("frontCard"));
    }
    if (back != m_back.person)
        present(m_back, back, QStringLiteral("backCard"));
    updateGeometry();
    repaintStage();
}

void SortCardStack::follow(QSizeF drag)
{
    if (drag == m_followed)
        return;
    m_followed = drag;
    if (m_dragging)
        return;
    m_drag = drag;
    if (drag.isNull())
        springBack();
    else
        moveTo(drag, flingMs, QEasingCurve::OutCubic);
}

void SortCardStack::springBack()
{
    // Close to a spring that barely overshoots.
    QEasingCurve spring(QEasingCurve::OutBack);
    spring.setOvershoot(0.6);
    moveTo(QSizeF(), springMs, spring);
}

void SortCardStack::moveTo(QSizeF target, int durationMs, const QEasingCurve& curve)
{
    m_move.stop();
    if (!isVisible() || target == m_offset) {
        m_offset = target;
        repaintStage();
        return;
    }
    m_move.setStartValue(point(m_offset));
    m_move.setEndValue(point(target));
    m_move.setDuration(durationMs);
    m_move.setEasingCurve(curve);
    m_move.start();
}

int SortCardStack::cardWidth() const
{
    // Before the first layout the width is not known yet: the widest card.
    return width() > 0 ? std::min(qRound(maxCardWidth), width()) : qRound(maxCardWidth);
}

std::pair<int, int> SortCardStack::cardHeights(int width) const
{
    int least = 0;
    int most = qRound(minCardHeight);
    for (const SortPersonCard* card : {m_front.card.data(), m_back.card.data()}) {
        if (!card)
            continue;
        least = std::max(least, card->compactHeight(width));
        most = std::max(most, card->fullHeight(width));
    }
    return {least, std::max(least, most)};
}

// Room below the cards for the card behind, which sits lower, and for the shadow.
static int roomBelow()
{
    return qRound(SortCardStack::backDrop + shadowDrop + shadowRadius);
}

QSize SortCardStack::cardSize() const
{
    const int width = cardWidth();
    const auto [least, most] = cardHeights(width);
    return {width, std::clamp(height() - roomBelow(), least, most)};
}

QSize SortCardStack::sizeHint() const
{
    return {qRound(maxCardWidth), cardHeights(cardWidth()).second + roomBelow()};
}

QSize SortCardStack::minimumSizeHint() const
{
    // The cards narrow with the window down to this; the window's minimum leaves more.
    constexpr int narrowest = 280;
    return {narrowest, cardHeights(cardWidth()).first + roomBelow()};
}

QRectF SortCardStack::restRect() const
{
    const QSize card = cardSize();
    const QRectF local((width() - card.width()) / 2.0, 0, card.width(), card.height());
    if (!m_stage)
        return local;
    return local.translated(mapTo(m_stage, QPointF()));
}

const QPixmap& SortCardStack::picture(Shown& shown)
{
    if (!shown.card)
        return shown.picture;
    const QSize size = cardSize();
    const qreal ratio = m_stage ? m_stage->devicePixelRatioF() : devicePixelRatioF();
    if (!shown.picture.isNull() && shown.picture.deviceIndependentSize().toSize() == size
        && qFuzzyCompare(shown.picture.devicePixelRatio(), ratio))
        return shown.picture;
    shown.card->fit(size);
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    shown.card->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    shown.picture = picture;
    return shown.picture;
}

void SortCardStack::paintCards(QPainter& painter)
{
    const qreal swap = m_swap.state() == QAbstractAnimation::Running ? m_swap.currentValue().toReal() : 1.0;
    const qreal forward = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(swap);
    if (isVisible()) {
        if (m_back.card) {
            Pose pose{QSizeF(), backScale, backDrop, backOpacity * (m_promoting ? forward : 1.0), std::nullopt};
            paintCard(painter, picture(m_back), restRect(), pose, palette());
        }
        if (m_front.card) {
            Pose pose{m_offset, 1, 0, 1, hint()};
            if (m_promoting) {
                // Grows into place; opaque at once, so the card now behind it does not show through.
                pose.scale = lerp(backScale, 1, forward);
                pose.drop = lerp(backDrop, 0, forward);
            }
            paintCard(painter, picture(m_front), restRect(), pose, palette());
            if (m_focusShown && (m_offset == QSizeF() || m_offset.isNull()) && !m_promoting) {
                painter.save();
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(QPen(Theme::accentText(palette()), 2));
                painter.setBrush(Qt::NoBrush);
                painter.drawRoundedRect(restRect().adjusted(-4, -4, 4, 4), cornerRadius + 4, cornerRadius + 4);
                painter.restore();
            }
        }
    }
    if (m_leaving) {
        const qreal away = QEasingCurve(QEasingCurve::InQuad).valueForProgress(swap);
        const QSizeF offset = m_leaving->from + (m_leaving->to - m_leaving->from) * away;
        paintCard(painter, m_leaving->picture, m_leaving->rest, Pose{offset, 1, 0, 1 - swap, m_leaving->hint},
                  palette());
    }
}

void SortCardStack::mousePressEvent(QMouseEvent* event)
{
    QRectF card = restRect();
    if (m_stage)
        card.translate(-mapTo(m_stage, QPointF()));
    if (event->button() != Qt::LeftButton || !m_front.card || !card.contains(event->position())) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_dragging = false;
    m_pressAt = event->position();
}

void SortCardStack::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return;
    const QPointF moved = event->position() - m_pressAt;
    if (!m_dragging && std::hypot(moved.x(), moved.y()) < dragStartDistance)
        return;
    m_dragging = true;
    m_move.stop();
    m_drag = m_offset = QSizeF(moved.x(), moved.y());
    repaintStage();
}

void SortCardStack::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return;
    m_pressed = false;
    if (!m_dragging)
        return;
    m_dragging = false;
    const QPointF moved = event->position() - m_pressAt;
    m_drag = m_offset = QSizeF(moved.x(), moved.y());
    const QString before = m_front.person ? m_front.person->id : QString();
    emit dragReleased(m_drag);
    // Filed: setPeople has sent this card off already. Not filed: it springs back to the middle.
    if ((m_front.person ? m_front.person->id : QString()) == before) {
        m_drag = QSizeF();
        springBack();
    }
}

void SortCardStack::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::FontChange) {
        // The cards are drawn again, in the new look, when next painted.
        m_front.picture = QPixmap();
        m_back.picture = QPixmap();
        repaintStage();
    }
    QWidget::changeEvent(event);
}

void SortCardStack::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The name may wrap into another line at the new width: the heights the cards ask for change with it.
    if (event->size().width() != event->oldSize().width())
        updateGeometry();
    repaintStage();
}

void SortCardStack::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    repaintStage();
}

void SortCardStack::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    watchAncestors();
    repaintStage();
}

void SortCardStack::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    repaintStage();
}

void SortCardStack::watchAncestors()
{
    for (const QPointer<QWidget>& widget : std::as_const(m_watched))
        if (widget)
            widget->removeEventFilter(this);
    m_watched.clear();
    // Scrolling moves an ancestor, not this widget: the cards must be drawn again at the new place.
    for (QWidget* widget = parentWidget(); widget && widget != m_stage; widget = widget->parentWidget()) {
        widget->installEventFilter(this);
        m_watched.append(widget);
    }
}

bool SortCardStack::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == m_stage && type == QEvent::Resize && m_layer)
        m_layer->setGeometry(m_stage->rect());
    if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide)
        repaintStage();
    return QWidget::eventFilter(watched, event);
}

void SortCardStack::setFocusShown(bool shown)
{
    if (shown == m_focusShown)
        return;
    m_focusShown = shown;
    repaintStage();
}

void SortCardStack::repaintStage()
{
    if (m_layer)
        m_layer->update();
}
