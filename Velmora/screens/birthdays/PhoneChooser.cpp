/*
 * Shows PhoneChoiceModel as a widget: a summary line with a Refresh button, a radio list of
 * phones, and a help line. Refresh asks PhoneLink for a listing without waiting. The newest answer
 * goes into the model and rebuilds the radio buttons. Choosing a button records the choice with
 * PhoneLink and emits chosen. update pushes the model's texts to the labels after each change.
 */
#include "screens/birthdays/PhoneChooser.h"

#include "platform/ContinueIn.h"
#include "platform/PhoneLink.h"
#include "ui-kit/OnboardingViewStyle.h"
#include "ui-kit/Typography.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

using Style = OnboardingViewStyle;
using TextStyle = Typography::Style;

namespace {

// Both ids are negative so they never clash with list indexes, which start at 0.
constexpr int kKeepHereID = -2;
// The chosen phone while the daemon can't list it (not running, not answering): still the choice.
constexpr int kChosenUnlistedID = -3;

} // namespace

// The stored choice is read at once, but no radio buttons exist until the first refresh answers.
PhoneChooser::PhoneChooser(PhoneLink& link, std::function<QDateTime()> now, QWidget* parent)
    : QWidget(parent), m_link(link), m_now(std::move(now))
{
    setObjectName(QStringLiteral("phoneChooser"));
    m_state.chosenID = m_link.chosenDeviceID();
    m_state.chosenName = m_link.chosenDeviceName();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto* top = new QHBoxLayout;
    m_summary = Style::text(QString(), Typography::font(TextStyle::subheadline), Style::Tint::secondary);
    m_summary->setObjectName(QStringLiteral("phoneSummary"));
    top->addWidget(m_summary, 1);
    m_refresh = new QPushButton(QStringLiteral("Refresh"));
    m_refresh->setObjectName(QStringLiteral("refreshPhonesButton"));
    connect(m_refresh, &QPushButton::clicked, this, &PhoneChooser::refresh);
    top->addWidget(m_refresh, 0, Qt::AlignTop);
    layout->addLayout(top);

    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("phoneList"));
    auto* list = new QVBoxLayout(m_list);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(4);
    m_group = new QButtonGroup(this);
    // idClicked gives the id each button was added with: a phone's index in the list, or one of
    // the negative ids.
    connect(m_group, &QButtonGroup::idClicked, this, &PhoneChooser::choose);
    layout->addWidget(m_list);

    m_help = Style::text(QString(), Typography::font(TextStyle::caption), Style::Tint::secondary);
    m_help->setObjectName(QStringLiteral("phoneHelp"));
    layout->addWidget(m_help);
    update();
}

void PhoneChooser::refresh()
{
    // Asked without waiting; only the newest listing is shown.
    m_state.refreshing = true;
    update();
    // Each refresh takes a new number, and any answer carrying an older one is dropped. Until the
    // newest answer arrives, refreshing stays true and the button stays disabled.
    const quint64 listing = ++m_listing;
    continueIn(this, m_link.listPairedDevices(), [this, listing](const PhoneLink::Listing& answer) {
        if (listing != m_listing)
            return;
        m_state.apply(answer);
        showChoices();
    });
}

void PhoneChooser::showChoices()
{
    // The old buttons are taken out of the group and deleted; deleting a widget also takes it out
    // of the layout.
    for (QAbstractButton* button : m_group->buttons()) {
        m_group->removeButton(button);
        delete button;
    }
    auto addChoice = [this](int id, const QString& text, bool checked) {
        auto* choice = new QRadioButton(text);
        choice->setObjectName(QStringLiteral("phoneChoice"));
        choice->setChecked(checked);
        m_group->addButton(choice, id);
        m_list->layout()->addWidget(choice);
    };
    // Before any listing there are no phones, so only the chosen phone, if there is one, and the
    // keep-here choice appear.
    const QList<PhoneDevice> phones = m_state.phones.value_or(QList<PhoneDevice>());
    for (int i = 0; i < phones.size(); ++i) {
        const PhoneDevice& phone = phones.at(i);
        addChoice(i, phone.name + QStringLiteral(" — ") + PhoneChoiceModel::state(phone), m_state.chosenID == phone.id);
    }
    const bool chosenListed = std::any_of(phones.cbegin(), phones.cend(),
                                          [this](const PhoneDevice& phone) { return m_state.chosenID == phone.id; });
    // A chosen phone missing from the list still shows, checked, so the choice stays visible.
    if (m_state.chosenID && !chosenListed)
        addChoice(kChosenUnlistedID, m_state.chosenName.isEmpty() ? *m_state.chosenID : m_state.chosenName, true);
    addChoice(kKeepHereID, PhoneChoiceModel::keepHereChoice, !m_state.chosenID);
    update();
}

void PhoneChooser::setProblem(std::optional<QString> problem)
{
    m_state.problem = std::move(problem);
    update();
}

void PhoneChooser::choose(int index)
{
    if (index == kChosenUnlistedID)
        return; // it is the choice already
    // The index is checked against the current list. Any other id, keep-here included, forgets the
    // phone.
    if (index >= 0 && m_state.phones && index < m_state.phones->size()) {
        const PhoneDevice& phone = m_state.phones->at(index);
        m_link.choose(phone, m_now());
        m_state.chosenID = phone.id;
        m_state.chosenName = phone.name;
    } else {
        m_link.forget();
        m_state.chosenID.reset();
        m_state.chosenName.clear();
    }
    // A problem from an earlier check belonged to the old choice.
    m_state.problem.reset();
    update();
    emit chosen();
}

void PhoneChooser::update()
{
    m_summary->setText(m_state.summary());
    const QString help = m_state.help();
    m_help->setText(help);
    // The help line is hidden when empty, so it leaves no gap.
    m_help->setVisible(!help.isEmpty());
    m_refresh->setEnabled(!m_state.refreshing);
}
