#pragma once

#include <QWidget>

class QPainter;

// A person's initials in white on a gradient circle whose colours come from the name, so a name always
// gets the same colours.
class Avatar : public QWidget {
    Q_OBJECT
public:
    explicit Avatar(const QString& name = QString(), int diameter = 40, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    int diameter() const { return m_diameter; }
    void setDiameter(int diameter);

    // Draws the avatar of a name into a circle, for lists that paint their rows rather than hold widgets.
    static void paint(QPainter& painter, const QRectF& circle, const QString& name, const QFont& base,
                      Qt::LayoutDirection direction);

    QSize sizeHint() const override { return QSize(m_diameter, m_diameter); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    int m_diameter;
};
