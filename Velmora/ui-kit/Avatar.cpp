/*
 * A widget of fixed size whose paintEvent hands its whole square to the static paint, which
 * painted lists can also call directly. The diameter is clamped to at least 1 both at construction
 * and in setDiameter.
 */
#include "ui-kit/Avatar.h"

#include "ui-kit/AvatarStyle.h"
#include "ui-kit/Typography.h"

#include <QPainter>

Avatar::Avatar(const QString& name, int diameter, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
    , m_diameter(qMax(1, diameter))
{
    setFixedSize(m_diameter, m_diameter);
    setAccessibleName(name);
}

void Avatar::setName(const QString& name)
{
    m_name = name;
    setAccessibleName(name);
    update();
}

void Avatar::setDiameter(int diameter)
{
    m_diameter = qMax(1, diameter);
    setFixedSize(m_diameter, m_diameter);
    update();
}

void Avatar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(0, 0, m_diameter, m_diameter), m_name, font(), layoutDirection());
}

void Avatar::paint(QPainter& painter, const QRectF& circle, const QString& name, const QFont& base,
                   Qt::LayoutDirection direction)
{
    // Saved and restored so that a caller painting many rows gets its pen, brush, font and hints
    // back unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const AvatarGradient& colours = AvatarStyle::gradient(name);
    painter.setPen(Qt::NoPen);
    painter.setBrush(diagonalGradient(colours.first, colours.second, direction));
    painter.drawEllipse(circle);

    QFont initialsFont = base;
    // The initials take 38% of the width: a 40 px circle gives qRound(15.2) = 15 px, and very
    // small circles are clamped to 1 px.
    initialsFont.setPixelSize(qMax(1, qRound(circle.width() * 0.38)));
    initialsFont.setWeight(QFont::DemiBold);
    painter.setFont(initialsFont);
    painter.setPen(Qt::white);
    painter.drawText(circle, Qt::AlignCenter | Qt::TextSingleLine, AvatarStyle::initials(name));
    painter.restore();
}
