/*
 * Lays out a page's header row: the back button, a plain-text title, then a stretch. addTrailing
 * appends controls after the stretch, so they gather at the row's end. setTitle keeps the label's
 * text, accessible name and visibility in step.
 */
#include "ui-kit/PageHeader.h"

#include "ui-kit/BackButton.h"
#include "ui-kit/Typography.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

PageHeader::PageHeader(const QString& title, QWidget* page, QWidget* parent)
    : QWidget(parent), m_row(new QHBoxLayout(this)), m_back(new BackButton(page)), m_title(new QLabel(title))
{
    setObjectName(QStringLiteral("pageHeader"));
    m_row->setContentsMargins(horizontalMargin, topMargin, horizontalMargin, bottomMargin);
    m_row->setSpacing(10);
    m_row->addWidget(m_back, 0, Qt::AlignVCenter);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(titleFont());
    // A minimum of four wide letters stops wide trailing controls from squeezing the title away.
    m_title->setMinimumWidth(m_title->fontMetrics().horizontalAdvance(QStringLiteral("Mmmm")));
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_title->setAccessibleName(title);
    // The title is hidden when empty, so its minimum width leaves no gap before the stretch.
    m_title->setVisible(!title.isEmpty());
    m_row->addWidget(m_title, 0, Qt::AlignVCenter);
    m_row->addStretch(1);
}

QFont PageHeader::titleFont()
{
    return Typography::font(Typography::Style::title2, QFont::Bold);
}

void PageHeader::setTitle(const QString& title)
{
    m_title->setText(title);
    m_title->setAccessibleName(title);
    m_title->setVisible(!title.isEmpty());
}

void PageHeader::addTrailing(QWidget* widget, int stretch)
{
    m_row->addWidget(widget, stretch, Qt::AlignVCenter);
}
