#include "ui-kit/GroupedForm.h"

#include "ui-kit/BackButton.h"
#include "ui-kit/FormSection.h"
#include "ui-kit/PageHeader.h"
#include "ui-kit/Theme.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char toneProperty[] = "groupedFormTone";

// Gives a toned label its tone again when the appearance changes, wherever the label stands (a dialog as
// well as a form): its own colour would otherwise stay the old appearance's.
class ToneFollower : public QObject {
public:
    static ToneFollower* shared()
    {
        static ToneFollower* follower = new ToneFollower;
        return follower;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
            auto* label = qobject_cast<QLabel*>(watched);
            const QVariant tone = label ? label->property(toneProperty) : QVariant();
            if (tone.isValid())
                GroupedForm::setTone(label, GroupedForm::Tone(tone.toInt()));
        }
        return false;
    }
};

} // namespace

GroupedForm::GroupedForm(const QString& title, QWidget* parent)
    : QScrollArea(parent)
    , m_column(new QWidget)
    , m_sections(new QVBoxLayout)
    , m_header(new PageHeader(title))
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // A tab stop of its own would show no focus; the fields inside scroll into view as focus reaches them.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // The column keeps a readable width on a wide window and stays centred in it.
    m_column->setMaximumWidth(maximumColumnWidth);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(margin, 0, margin, margin);
    column->setSpacing(sectionSpacing);
    m_sections->setContentsMargins(0, 0, 0, 0);
    m_sections->setSpacing(sectionSpacing);
    column->addLayout(m_sections);
    column->addStretch(1);

    // The title starts at the same edge as on every other page; the sections keep to the centred column.
    auto* page = new QWidget;
    auto* stacked = new QVBoxLayout(page);
    stacked->setContentsMargins(0, 0, 0, 0);
    stacked->setSpacing(0);
    stacked->addWidget(m_header);
    auto* centring = new QHBoxLayout;
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addWidget(m_column);
    stacked->addLayout(centring, 1);
    setWidget(page);
    updateTones(this);
}

QLabel* GroupedForm::titleLabel() const
{
    return m_header->titleLabel();
}

BackButton* GroupedForm::backButton() const
{
    return m_header->backButton();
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
    if (!label->property(toneProperty).isValid())
        label->installEventFilter(ToneFollower::shared());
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
