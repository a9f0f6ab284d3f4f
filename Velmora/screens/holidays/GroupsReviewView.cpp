/*
 * A dialog that lists every person group as a captioned card of its members, each member with a
 * Move menu to another group or out of the groups. The presenter supplies the members and headers
 * and carries out moves; the view itself changes nothing. Whenever the circles or the store report
 * a change, rebuild() throws away every section and builds them again. A move therefore shows up
 * once the circles signal it.
 */
#include "screens/holidays/GroupsReviewView.h"

#include "ui-kit/OnboardingViewStyle.h"
#include "screens/holidays/HolidaysPresenter.h"
#include "store/AppStore.h"
#include "store/Circles.h"
#include "ui-kit/Card.h"
#include "ui-kit/CardHeader.h"
#include "ui-kit/LayoutContent.h"
#include "ui-kit/ScrollingPage.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Typography.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

using Tint = OnboardingViewStyle::Tint;

GroupsReviewView::GroupsReviewView(Circles& circles, AppStore& store, QWidget* parent)
    : QDialog(parent), m_presenter(circles, store)
{
    setWindowTitle(QStringLiteral("Groups"));
    setMinimumSize(380, 480);

    auto* page = new QWidget;
    m_list = new QVBoxLayout(page);
    m_list->setContentsMargins(16, 8, 16, 16);
    m_list->setSpacing(18);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 12);
    auto* title = OnboardingViewStyle::text(QStringLiteral("Groups"), Typography::font(Typography::Style::headline),
                                            Tint::primary, Qt::AlignCenter);
    layout->addWidget(title);
    // The sections scroll; the title above them and the Done row below stay put.
    layout->addWidget(new ScrollingPage(page, this), 1);
    auto* buttons = new QDialogButtonBox;
    QPushButton* done = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole);
    done->setObjectName(QStringLiteral("done"));
    done->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(16, 0, 16, 0);
    buttonRow->addWidget(buttons);
    layout->addLayout(buttonRow);

    // Both signals rebuild the whole list, so a move made from a row's menu redraws the sections
    // it touched.
    connect(&circles, &Circles::changed, this, &GroupsReviewView::rebuild);
    connect(&store, &AppStore::changed, this, &GroupsReviewView::rebuild);
    rebuild();
}

QWidget* GroupsReviewView::memberRow(const RawContact& contact)
{
    auto* row = new QWidget;
    // The contact's id in the object name tells rows apart, e.g. member.42 for a contact whose id
    // is 42.
    row->setObjectName(QStringLiteral("member.") + contact.id);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(OnboardingViewStyle::text(contact.fullName, Typography::font(Typography::Style::body)), 1);
    // A pull-down button: the push button keeps room for its menu arrow beside the word.
    auto* move = new QPushButton(QStringLiteral("Move"));
    move->setObjectName(QStringLiteral("move"));
    move->setFont(Typography::font(Typography::Style::subheadline));
    auto* menu = new QMenu(move);
    // One action per group, then Remove; each lambda keeps its own copy of the group and the
    // contact.
    for (PersonGroup group : allPersonGroups()) {
        QAction* action = menu->addAction(title(group));
        action->setObjectName(QStringLiteral("moveTo.") + rawValue(group));
        connect(action, &QAction::triggered, this, [this, group, contact] { m_presenter.move(group, contact); });
    }
    QAction* remove = menu->addAction(QStringLiteral("Remove from groups"));
    remove->setObjectName(QStringLiteral("remove"));
    connect(remove, &QAction::triggered, this, [this, contact] { m_presenter.move(std::nullopt, contact); });
    move->setMenu(menu);
    layout->addWidget(move);
    return row;
}

QWidget* GroupsReviewView::section(PersonGroup group)
{
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("section.") + rawValue(group));
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // The caption above the card, as on every other screen, led by the group's symbol in its colour; both
    // start where the other screens' captions start.
    auto* header = new QHBoxLayout;
    // The caption row starts at the same inset as other screens' captions, and the caption's own
    // trailing inset keeps its text off the right edge.
    header->setContentsMargins(CardHeader::inset, 0, 0, 0);
    header->setSpacing(6);
    auto* caption = new CardHeader(m_presenter.header(group));
    caption->setObjectName(QStringLiteral("header"));
    caption->setContentsMargins(0, 0, CardHeader::inset, 0);
    auto* symbol = new QLabel;
    symbol->setObjectName(QStringLiteral("symbol"));
    // The symbol is sized to the caption's font and drawn at the screen's pixel ratio, so it stays
    // sharp on high-density displays.
    symbol->setPixmap(Symbols::pixmap(HolidaysPresenter::symbolName(group), Symbols::sizeFor(caption->font()),
                                      HolidaysPresenter::colour(group), devicePixelRatioF()));
    header->addWidget(symbol, 0, Qt::AlignVCenter);
    header->addWidget(caption, 1, Qt::AlignVCenter);
    layout->addLayout(header);
    auto* card = new Card(16);
    const QList<RawContact> members = m_presenter.members(group);
    // An empty group still gets its card, with a placeholder line instead of rows.
    if (members.isEmpty())
        card->addWidget(OnboardingViewStyle::text(QStringLiteral("No one yet"), Typography::font(Typography::Style::body),
                                                  Tint::secondary));
    for (const RawContact& contact : members)
        card->addWidget(memberRow(contact));
    layout->addWidget(card);
    return holder;
}

void GroupsReviewView::rebuild()
{
    // Clears the old sections first, so each rebuild starts from an empty list.
    LayoutContent::removeAll(m_list);
    for (PersonGroup group : allPersonGroups())
        m_list->addWidget(section(group));
    // The stretch keeps the cards packed at the top when they are shorter than the page.
    m_list->addStretch(1);
    // Widgets added to a sheet already on show stay hidden until told otherwise.
    for (int i = 0; i < m_list->count(); ++i)
        if (QWidget* widget = m_list->itemAt(i)->widget())
            widget->show();
}

void GroupsReviewView::changeEvent(QEvent* event)
{
    // Lets the style react to palette changes before the dialog's own handling runs.
    OnboardingViewStyle::followPalette(this, event);
    QDialog::changeEvent(event);
}
