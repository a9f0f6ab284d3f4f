/*
 * Lays out one person's row: avatar, name with an optional marker, the date line beneath them, and
 * the countdown pill at the end. setRow fills the parts from a presenter row, and elideName
 * shortens the name whenever the content or the size changes. The name is measured against the
 * date line, whose width the layout makes that of the text column.
 */
#include "screens/birthdays/PersonRow.h"

#include "screens/birthdays/StatusLabel.h"
#include "ui-kit/Avatar.h"
#include "ui-kit/CardRow.h"
#include "ui-kit/CountdownPill.h"
#include "ui-kit/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>

PersonRow::PersonRow(QWidget* parent)
    : QWidget(parent)
    , m_avatar(new Avatar(QString(), avatarSize, this))
    , m_name(new QLabel(this))
    , m_marker(new StatusLabel(Typography::Style::subheadline, this))
    , m_date(new StatusLabel(Typography::Style::subheadline, this))
    , m_pill(new CountdownPill(0, this))
{
    // Plain text, so a name with markup characters shows as typed.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setFont(Typography::font(Typography::Style::body, QFont::DemiBold));
    // Long names give way to the countdown rather than pushing it out of the row.
    m_name->setMinimumWidth(1);
    // Ignored horizontally so the date line takes the whole column, which elideName uses as the
    // column's width.
    m_date->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    nameLine->addWidget(m_name);
    nameLine->addWidget(m_marker);
    nameLine->addStretch(1);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addLayout(nameLine);
    lines->addWidget(m_date);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(CardRow::horizontalPadding, CardRow::verticalPadding, CardRow::horizontalPadding,
                               CardRow::verticalPadding);
    layout->setSpacing(CardRow::spacing);
    layout->addWidget(m_avatar);
    layout->addLayout(lines, 1);
    layout->addWidget(m_pill, 0, Qt::AlignVCenter);
}

void PersonRow::setRow(const BirthdayListPresenter::Row& row)
{
    m_row = row;
    m_avatar->setName(row.name);
    m_date->setStatus(StatusText{row.dateLine, QString(), StatusText::Tone::secondary});
    // The days are clamped to 0..100000 before narrowing to int.
    m_pill->setDays(int(qBound(qint64(0), row.days, qint64(100000))));
    // A hidden marker is left no room by elideName.
    m_marker->setVisible(row.marker.has_value());
    if (row.marker)
        m_marker->setStatus(*row.marker);
    elideName();
}

void PersonRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    elideName();
}

// The name gives way with an ellipsis rather than being cut off or pushing the countdown out.
void PersonRow::elideName()
{
    // The layout is activated first so the widths reflect the new content, and again after the
    // name changes so the row settles.
    if (QLayout* rowLayout = layout())
        rowLayout->activate();
    // The date line spans the column the name and its marker share.
    const int room = m_date->width() - (m_marker->isVisibleTo(this) ? m_marker->sizeHint().width() + 6 : 0);
    m_name->setText(room > 0 ? m_name->fontMetrics().elidedText(m_row.name, Qt::ElideRight, room) : m_row.name);
    if (QLayout* rowLayout = layout())
        rowLayout->activate();
    // The tooltip carries the full name only when it was shortened.
    m_name->setToolTip(m_name->text() == m_row.name ? QString() : m_row.name);
}
