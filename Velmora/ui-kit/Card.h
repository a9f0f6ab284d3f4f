#pragma once

#include <QVBoxLayout>
#include <QWidget>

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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_padding;
    QVBoxLayout* m_layout;
};
