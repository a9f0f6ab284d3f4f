#include "ui-kit/GroupedForm.h"

#include "ui-kit/FormSection.h"
#include "ui-kit/Theme.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char toneProperty[] = "groupedFormTone";

} // namespace

GroupedForm::GroupedForm(const QString& title, QWidget* parent)
    : QScrollArea(parent)
    , m_column(new QWidget)
    , m_sections(new QVBoxLayout)
    , m_title(label(title, Typography::Style::title, Tone::primary, true))
    , m_back(new QPushButton)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_title->setFont(Typography::font(Typography::Style::title, QFont::Bold));
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setFlat(true);
    m_back->setVisible(false);

    // The column keeps a readable width on a wide window and stays centred in it.
    m_column->setMaximumWidth(maximumColumnWidth);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(sectionSpacing);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(m_back, 0, Qt::AlignVCenter);
    heading->addWidget(m_title, 1);
    column->addLayout(heading);
    m_sections->setContentsMargins(0, 0, 0, 0);
    m_sections->setSpacing(sectionSpacing);
    column->addLayout(m_sections);
    column->addStretch(1);

    auto* page = new QWidget;
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addWidget(m_column);
    setWidget(page);
    updateTones(this);
}

void GroupedForm::showBackButton(const QString& title)
{
    m_back->setText(QStringLiteral("\u2039 ") + title);
    m_back->setAccessibleName(title);
    m_back->setVisible(true);
}

FormSection* GroupedForm::addSection(const QString& header, const QString& footer)
{
    auto* section = new FormSection(header, footer);
    m_sections->addWidget(section);
    return section;
}

QLabel* GroupedForm::label(const QString& text, Typography::Style style, Tone tone, bool wrap)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Typography::font(style));
    label->setWordWrap(wrap);
    setTone(label, tone);
    return label;
}

void GroupedForm::setTone(QLabel* label, Tone tone)
{
    label->setProperty(toneProperty, int(tone));
    QPalette palette = label->palette();
    // The application's palette: while an appearance change goes round, a parent's may still be the old one.
    const QPalette source = QGuiApplication::palette();
    switch (tone) {
    case Tone::primary: palette.setColor(QPalette::WindowText, Theme::primaryText(source)); break;
    case Tone::secondary: palette.setColor(QPalette::WindowText, Theme::secondaryText(source)); break;
    case Tone::tertiary: palette.setColor(QPalette::WindowText, Theme::tertiaryText(source)); break;
    }
    label->setPalette(palette);
}

void GroupedForm::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateTones(this);
}

void GroupedForm::updateTones(QWidget* root)
{
    for (QLabel* label : root->findChildren<QLabel*>()) {
        const QVariant tone = label->property(toneProperty);
        if (tone.isValid())
            setTone(label, Tone(tone.toInt()));
    }
}
