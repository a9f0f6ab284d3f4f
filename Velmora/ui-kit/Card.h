#pragma once

#include <QPainterPath>
#include <QVBoxLayout>
#include <QWidget>

class QPainter;

// The rounded container every screen groups its content in: a vertical stack (spacing 12) padded on all
// edges, as wide as its parent allows, on the card background with 20-pixel rounded corners.
class Card : public QWidget {
    Q_OBJECT
public:
    explicit Card(qreal padding = 16, QWidget* parent = nullptr);

    qreal padding() const { return m_padding; }
    // Where the card's content goes.
    QVBoxLayout* contentLayout() const { return m_layout; }
    // Widgets that can grow take the card's width; fixed-width ones sit at the leading edge unless an
    // alignment is given.
    void addWidget(QWidget* widget, int stretch = 0, Qt::Alignment alignment = Qt::Alignment());
    void addLayout(QLayout* layout, int stretch = 0);

    static constexpr qreal cornerRadius = 20;
    static constexpr int spacing = 12;

    // The card's look for lists that paint their cards rather than hold widgets; a painted card may be drawn
    // in pieces (a row at a time), each rounded only at the card's own top or bottom.
    enum Corner { topCorners = 1, bottomCorners = 2, allCorners = topCorners | bottomCorners };
    static QPainterPath shape(const QRectF& rect, int corners = allCorners);
    static void paintBackground(QPainter& painter, const QRectF& rect, const QPalette& palette,
                                int corners = allCorners);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_padding;
    QVBoxLayout* m_layout;
};
