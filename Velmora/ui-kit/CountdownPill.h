#pragma once

#include <QWidget>

// Days until a date on a capsule: "Today" and "Tomorrow" in white on the brand gradient, later dates muted.
class CountdownPill : public QWidget {
    Q_OBJECT
public:
    explicit CountdownPill(int days = 0, QWidget* parent = nullptr);

    int days() const { return m_days; }
    void setDays(int days);
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int horizontalPadding = 10;
    static constexpr int verticalPadding = 5;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int m_days;
};
