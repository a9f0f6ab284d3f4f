/*
 * A person's card: an avatar and a name, plus a birthday line and a phone line only when given,
 * stacked between two stretches over a rounded card background. It lays out roomy or tight.
 * fullHeight and compactHeight give the height each needs at a width. fit uses roomy when the
 * given height allows it; otherwise it uses tight spacing and shrinks the avatar into what is
 * left, down to smallestAvatar. fit also sizes the card and applies its layout at once, so a
 * picture can be taken of it while it stays hidden.
 */
#include "screens/holidays/SortPersonCard.h"

#include "ui-kit/Avatar.h"
#include "ui-kit/OnboardingViewStyle.h"
#include "ui-kit/Theme.h"
#include "ui-kit/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

using Tint = OnboardingViewStyle::Tint;

SortPersonCard::SortPersonCard(const QString& name, const QString& birthday, const QString& phone, QWidget* parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this))
    , m_avatar(new Avatar(name, fullAvatar))
    , m_name(OnboardingViewStyle::text(name, Typography::font(Typography::Style::title2, QFont::Bold), Tint::primary,
                                       Qt::AlignCenter))
{
    // The card starts roomy until fit is called.
    m_column->setContentsMargins(roomy.margin, roomy.margin, roomy.margin, roomy.margin);
    m_column->setSpacing(roomy.gap);
    m_column->addStretch(1);
    m_column->addWidget(m_avatar, 0, Qt::AlignHCenter);
    m_name->setObjectName(QStringLiteral("name"));
    m_column->addWidget(m_name);
    if (!birthday.isEmpty()) {
        m_birthday = new QWidget;
        auto* line = new QHBoxLayout(m_birthday);
        line->setContentsMargins(0, 0, 0, 0);
        line->addStretch(1);
        const QFont body = Typography::font(Typography::Style::body);
        // The filled cake, as the birthday list shows it, drawn larger than the date: at the text's own size the
        // cake fills only the lower half of its square and reads as a smudge.
        QLabel* cake = OnboardingViewStyle::symbol(QStringLiteral("birthday.cake.fill"),
                                                   Typography::font(Typography::Style::title), Tint::secondary, 24);
        cake->setObjectName(QStringLiteral("birthdaySymbol"));
        cake->setAccessibleName(QStringLiteral("Birthday"));
        line->addWidget(cake);
        QLabel* date = OnboardingViewStyle::text(birthday, body, Tint::secondary, Qt::AlignLeading | Qt::AlignVCenter,
                                                 false);
        date->setObjectName(QStringLiteral("birthday"));
        line->addWidget(date);
        line->addStretch(1);
        m_column->addWidget(m_birthday);
    }
    if (!phone.isEmpty()) {
        m_phone = OnboardingViewStyle::text(phone, Typography::font(Typography::Style::subheadline), Tint::secondary,
                                            Qt::AlignCenter);
        m_column->addWidget(m_phone);
    }
    m_column->addStretch(1);
}

int SortPersonCard::linesHeight(int width, Spacing spacing) const
{
    // Width inside the margins, kept at least 1 so a very narrow card still asks for a positive
    // width.
    const int inner = std::max(1, width - 2 * spacing.margin);
    // The name wraps, so its height depends on the width given.
    int height = m_name->heightForWidth(inner);
    int gaps = 1; // avatar to name
    for (QWidget* line : {m_birthday, static_cast<QWidget*>(m_phone)}) {
        if (!line)
            continue;
        height += line->sizeHint().height();
        ++gaps;
    }
    // One gap for each line under the avatar. With name, birthday and phone that makes three gaps.
    return height + gaps * spacing.gap;
}

int SortPersonCard::fullHeight(int width) const
{
    return 2 * roomy.margin + fullAvatar + linesHeight(width, roomy);
}

int SortPersonCard::compactHeight(int width) const
{
    return 2 * tight.margin + smallestAvatar + linesHeight(width, tight);
}

void SortPersonCard::fit(QSize size)
{
    // Example: if fullHeight gives 400 and the card gets 350, the tight spacing is used. The
    // avatar then takes what remains after the margins and lines, kept between smallestAvatar and
    // fullAvatar.
    const bool roomyFits = size.height() >= fullHeight(size.width());
    const Spacing spacing = roomyFits ? roomy : tight;
    // The avatar takes what the lines leave, up to its full size.
    const int avatar = roomyFits ? fullAvatar
                                 : std::clamp(size.height() - 2 * spacing.margin - linesHeight(size.width(), spacing),
                                              smallestAvatar, int(fullAvatar));
    m_column->setContentsMargins(spacing.margin, spacing.margin, spacing.margin, spacing.margin);
    m_column->setSpacing(spacing.gap);
    m_avatar->setDiameter(avatar);
    resize(size);
    // Applies the new margins, spacing and avatar size now instead of waiting for a later layout
    // request.
    m_column->activate();
}

void SortPersonCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // Only the background is painted here; the avatar and labels paint themselves over it.
    painter.fillPath(path, Theme::cardBackground(palette()));
}
