#pragma once

#include "screens/birthdays/StatusText.h"

#include <QWidget>

class StatusLabel;

// The strip at the top of the birthday list saying whether texts are being sent, and from where.
class QPushButton;

class StatusBanner : public QWidget {
    Q_OBJECT
public:
    explicit StatusBanner(QWidget* parent = nullptr);

    void setStatus(const StatusText& status);
    StatusText status() const;
    // A link-styled button at the end of the banner; an empty text hides it.
    void setAction(const QString& text);
    QPushButton* actionButton() const { return m_action; }

    static constexpr qreal cornerRadius = 14;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

signals:
    void actionClicked();

private:
    void tintAction();

private:
    StatusLabel* m_label;
    QPushButton* m_action;
};
