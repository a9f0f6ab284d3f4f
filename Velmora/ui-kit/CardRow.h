#pragma once

#include <QWidget>

class QHBoxLayout;
class QPainter;

// One row of a card of rows (a month of the birthday list, the sent history, the people without a
// birthday): the same padding in every such card, a hairline under each row but the last that starts at the
// text's leading edge, and the tint of a row under the pointer or chosen. Lists of thousands that paint
// their rows rather than hold widgets use the same measures through the static functions.
class CardRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int horizontalPadding = 14;
    static constexpr int verticalPadding = 10;
    // Between the avatar and the text.
    static constexpr int spacing = 14;
    // The text's leading edge, where the hairline starts, in a row that begins with an avatar of that size.
    static constexpr int textInset(int avatar) { return horizontalPadding + avatar + spacing; }

    enum class Highlight { none, hovered, chosen };
    static void paintHighlight(QPainter& painter, const QRect& row, Highlight highlight, const QPalette& palette);
    // The hairline along the row's bottom edge, from the inset at the leading side to the trailing end.
    static void paintDivider(QPainter& painter, const QRect& row, int inset, const QPalette& palette,
                             Qt::LayoutDirection direction);

    // A row that begins with an avatar of that size; its content goes into rowLayout().
    explicit CardRow(int avatarSize, QWidget* parent = nullptr);
    QHBoxLayout* rowLayout() const { return m_layout; }
    // The last row of a card has no hairline.
    void setDivider(bool shown);
    bool hasDivider() const { return m_divider; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* m_layout;
    int m_inset;
    bool m_divider = true;
};
