#pragma once

#include <QAbstractButton>

class QLabel;
class QPainter;

// A row that leads to another page: its title, a value at the trailing edge and a chevron. Clicking it, or
// Space or Enter while it has the focus, emits clicked().
class NavigationRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit NavigationRow(const QString& title, const QString& value = QString(), QWidget* parent = nullptr);

    QString title() const;
    QString value() const;
    void setValue(const QString& value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // A row's hover, press and focus, as every clickable row of a card shows them.
    static void paintState(QAbstractButton* row, QPainter& painter);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateChevron();

    QLabel* m_title;
    QLabel* m_value;
    QLabel* m_chevron;
};
