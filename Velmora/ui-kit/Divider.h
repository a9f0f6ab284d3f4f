#pragma once

#include <QWidget>

// The hairline between rows of one card, in the same faint grey on every screen: the primary text colour at
// 12 % opacity, so it follows light and dark. It starts at a leading inset (where the rows' text starts when
// they lead with an icon) and runs to the trailing edge.
class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(int leadingInset = 0, QWidget* parent = nullptr);

    static QColor colour(const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_inset;
};
