#pragma once

#include "screens/birthdays/StatusText.h"

#include <QWidget>

class StatusLabel;

// The strip at the top of the birthday list saying whether texts are being sent, and from where.
class StatusBanner : public QWidget {
    Q_OBJECT
public:
    explicit StatusBanner(QWidget* parent = nullptr);

    void setStatus(const StatusText& status);
    StatusText status() const;

    static constexpr qreal cornerRadius = 14;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    StatusLabel* m_label;
};
