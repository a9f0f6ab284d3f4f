/*
 * Builds an empty-state view: a gradient badge, a bold title and a secondary message, centred in a
 * column with 30 pixels above and below. The badge is a private widget that reads the icon name
 * from its owner each time it paints. setIcon therefore only stores the name and asks the badge to
 * repaint. The title and message live only in their labels, which the getters read back. The
 * message colour follows the palette through changeEvent.
 */
#include "ui-kit/FriendlyEmpty.h"

#include "ui-kit/BrandColors.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Theme.h"
#include "ui-kit/Typography.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The gradient circle with the symbol in white.
class SymbolBadge : public QWidget {
public:
    SymbolBadge(const FriendlyEmpty* owner, QWidget* parent)
        : QWidget(parent)
        , m_owner(owner)
    {
        setFixedSize(FriendlyEmpty::badgeDiameter, FriendlyEmpty::badgeDiameter);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The deepened brand gradient is used so that the white symbol stays readable on the
        // circle.
        painter.setBrush(brandTextGradient(layoutDirection()));
        painter.drawEllipse(QRectF(rect()));
        const int side = FriendlyEmpty::symbolSize;
        // Fetches the symbol on each paint at the badge's device pixel ratio, then draws it into a
        // symbolSize square centred in the circle.
        const QPixmap symbol = Symbols::pixmap(m_owner->icon(), side, Qt::white, devicePixelRatioF());
        painter.drawPixmap(QRect((width() - side) / 2, (height() - side) / 2, side, side), symbol);
    }

private:
    const FriendlyEmpty* m_owner;
};

} // namespace

FriendlyEmpty::FriendlyEmpty(const QString& icon, const QString& title, const QString& message, QWidget* parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_badge(new SymbolBadge(this, this))
    , m_title(new QLabel(title, this))
    , m_message(new QLabel(message, this))
{
    // Plain text keeps any markup-like characters literal. Word wrap with centring folds long text
    // into centred lines.
    for (QLabel* label : {m_title, m_message}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    m_title->setFont(Typography::font(Typography::Style::title3, QFont::Bold));
    m_message->setFont(Typography::font(Typography::Style::subheadline));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 30, 0, 30);
    layout->setSpacing(14);
    layout->addWidget(m_badge, 0, Qt::AlignHCenter);
    layout->addWidget(m_title);
    layout->addWidget(m_message);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Sets the message colour for the starting palette; later palettes arrive through changeEvent.
    updateColours();
}

QString FriendlyEmpty::title() const
{
    return m_title->text();
}

QString FriendlyEmpty::message() const
{
    return m_message->text();
}

void FriendlyEmpty::setIcon(const QString& icon)
{
    m_icon = icon;
    m_badge->update();
}

void FriendlyEmpty::setTitle(const QString& title)
{
    m_title->setText(title);
}

void FriendlyEmpty::setMessage(const QString& message)
{
    m_message->setText(message);
}

void FriendlyEmpty::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateColours();
}

void FriendlyEmpty::updateColours()
{
    const QColor colour = Theme::secondaryText(palette());
    // Only the message is recoloured; the title keeps its inherited colour. Returning early when
    // the colour already matches avoids setting the palette again.
    if (m_message->palette().color(QPalette::Active, QPalette::WindowText) == colour)
        return;
    QPalette adjusted = m_message->palette();
    adjusted.setColor(QPalette::WindowText, colour);
    m_message->setPalette(adjusted);
}
