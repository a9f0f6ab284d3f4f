#pragma once

#include "model/RawContact.h"
#include "screens/holidays/SortChoice.h"
#include "screens/holidays/SortPersonCard.h"

#include <QPixmap>
#include <QPointer>
#include <QSizeF>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

// The sort screen's cards: the front person's card, which follows a drag, tilts with it, flies off when
// filed and springs back when not, over the next person's card, smaller and faded behind it. This widget
// only holds the cards' place in the layout and takes the drag; the cards are drawn on a layer over the
// whole stage (the scroll area's viewport), so a card moved or flying off is not cut at this widget's
// edges. The cards take the height the layout leaves them, between their roomy and their tight size, so a
// short window keeps the buttons under them in view. Whether a drag files, and what, is the sort
// presenter's decision: this widget reports the drag and shows what comes of it.
class SortCardStack : public QWidget {
    Q_OBJECT

public:
    // makeCard builds a person's card; the stack keeps it hidden and draws a picture of it.
    SortCardStack(QWidget* stage, std::function<SortPersonCard*(const RawContact&)> makeCard,
                  QWidget* parent = nullptr);
    ~SortCardStack() override;

    static constexpr qreal maxCardWidth = 360;
    static constexpr qreal minCardHeight = 300;
    // The card behind: its scale, how far down it sits and its opacity.
    static constexpr qreal backScale = 0.95;
    static constexpr qreal backDrop = 12;
    static constexpr qreal backOpacity = 0.6;
    // Degrees of tilt per point moved sideways.
    static constexpr qreal tiltPerPoint = 1.0 / 20;
    static constexpr int flingMs = 150;
    static constexpr int springMs = 300;
    static constexpr int flyOutMs = 220;

    // The people in front and behind. A new front person while the card is moved off the middle (a drag
    // or a key's fling that filed) sends the old card flying on in the direction it was heading.
    void setPeople(const std::optional<RawContact>& front, const std::optional<RawContact>& back);
    // Where the front card should be when no drag is going on (the keys' fling, or the middle); animated.
    void follow(QSizeF drag);

    // Where the front card is drawn now, and where it is meant to be (the drag hint comes from this).
    QSizeF offset() const { return m_offset; }
    QSizeF drag() const { return m_drag; }
    std::optional<SortChoice> hint() const;
    bool isAnimating() const;
    SortPersonCard* frontCard() const { return m_front.card; }
    SortPersonCard* backCard() const { return m_back.card; }
    // The size both cards are drawn at now.
    QSize cardSize() const;
    // A ring around the front card at rest: the keys act on it (the sort page has the keyboard).
    void setFocusShown(bool shown);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // For the drawing layer.
    void paintCards(QPainter& painter);

signals:
    // The drag was let go with this translation (points, height growing downwards).
    void dragReleased(QSizeF translation);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Shown {
        std::optional<RawContact> person;
        QPointer<SortPersonCard> card;
        QPixmap picture;
    };
    struct Leaving {
        QPixmap picture;
        QRectF rest; // in stage coordinates
        QSizeF from;
        QSizeF to;
        std::optional<SortChoice> hint;
    };

    void present(Shown& shown, const std::optional<RawContact>& person, const QString& name);
    const QPixmap& picture(Shown& shown);
    int cardWidth() const;
    // The least and the most height the cards want at this width.
    std::pair<int, int> cardHeights(int width) const;
    // Where the cards rest, in stage coordinates.
    QRectF restRect() const;
    void moveTo(QSizeF target, int durationMs, const QEasingCurve& curve);
    void springBack();
    void watchAncestors();
    void repaintStage();

    QPointer<QWidget> m_stage;
    QPointer<QWidget> m_layer;
    std::function<SortPersonCard*(const RawContact&)> m_makeCard;
    Shown m_front;
    Shown m_back;
    QSizeF m_drag;
    QSizeF m_offset;
    QSizeF m_followed;
    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_pressAt;
    QVariantAnimation m_move;
    // Old card flying off and the card behind coming forward, 0 to 1.
    QVariantAnimation m_swap;
    std::optional<Leaving> m_leaving;
    bool m_promoting = false;
    bool m_focusShown = false;
    QList<QPointer<QWidget>> m_watched;
};
