#pragma once

#include <QWidget>

class QLabel;

// One step of a set of instructions: its number in white on a brand-gradient circle, then the text,
// wrapping onto as many lines as it needs; the badge stays at the top.
class NumberedRow : public QWidget {
    Q_OBJECT

public:
    NumberedRow(int number, const QString& text, int badgeSize = defaultBadgeSize, QWidget* parent = nullptr);

    QString text() const;

    static constexpr int defaultBadgeSize = 26;

private:
    QLabel* m_text;
};
