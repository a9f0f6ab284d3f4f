#pragma once

#include <QWidget>

// A part of a screen that opens something when clicked or, with the keyboard focus on it, when Return or
// Space is pressed; it shows a focus ring so keyboard users see where they are.
class LinkArea : public QWidget {
    Q_OBJECT
public:
    explicit LinkArea(QWidget* parent = nullptr);

    // The corner radius of the focus ring, to follow the shape of what the area holds.
    void setRingRadius(qreal radius) { m_ringRadius = radius; }
    qreal ringRadius() const { return m_ringRadius; }

signals:
    void activated();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    class Ring;
    bool m_pressed = false;
    qreal m_ringRadius = 12;
    Ring* m_ring = nullptr;
};
