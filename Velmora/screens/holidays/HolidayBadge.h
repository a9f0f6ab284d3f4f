#pragma once

#include <QLabel>

// A count on a capsule filled with the brand gradient, white caption text.
class HolidayBadge : public QLabel {
    Q_OBJECT
public:
    explicit HolidayBadge(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
