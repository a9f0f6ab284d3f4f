#pragma once

#include <QWidget>

// The app's mark: a white speech bubble with a heart on a brand-gradient rounded tile that casts a soft
// pink shadow. It has no text; the side of the tile is fixed at construction.
class VelmoraBadge : public QWidget {
    Q_OBJECT
public:
    explicit VelmoraBadge(qreal size = 110, QWidget* parent = nullptr);

    qreal badgeSize() const { return m_size; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr qreal cornerRatio = 0.24;
    static constexpr qreal markRatio = 0.74;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintMark(QPainter& painter, const QRectF& box) const;

    qreal m_size;
};
