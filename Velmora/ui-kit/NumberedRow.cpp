/*
 * Builds one numbered step. An anonymous Badge paints the digits on a gradient-filled circle, and
 * NumberedRow lays it beside a label with 12 pixels between them. The label takes all the spare
 * width (stretch 1) while the badge keeps its fixed square at the top, so wrapped text makes the
 * row taller.
 */
#include "ui-kit/NumberedRow.h"

#include "ui-kit/BrandColors.h"
#include "ui-kit/GroupedForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

class Badge : public QWidget {
public:
    Badge(int number, int size) : m_number(QString::number(number))
    {
        setFixedSize(size, size);
        setFont(Typography::font(Typography::Style::subheadline, QFont::Bold));
        // The digits exist only as painting, so this accessible name is what a screen reader gets.
        setAccessibleName(m_number);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(brandTextGradient(layoutDirection()));
        painter.drawEllipse(rect());
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, m_number);
    }

private:
    QString m_number;
};

} // namespace

NumberedRow::NumberedRow(int number, const QString& text, int badgeSize, QWidget* parent)
    : QWidget(parent), m_text(GroupedForm::label(text, Typography::Style::body, GroupedForm::Tone::primary, true))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new Badge(number, badgeSize), 0, Qt::AlignTop);
    layout->addWidget(m_text, 1);
}

QString NumberedRow::text() const { return m_text->text(); }
