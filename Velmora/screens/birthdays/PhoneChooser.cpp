#include "screens/birthdays/PhoneChooser.h"

#include "platform/PhoneLink.h"
#include "ui-kit/OnboardingViewStyle.h"
#include "ui-kit/Typography.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using Style = OnboardingViewStyle;
using TextStyle = Typography::Style;

namespace {

constexpr int kKeepHereID = -2;

} // namespace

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
    auto* refreshButton = new QPushButton(QStringLiteral("Refresh"));
    refreshButton->setObjectName(QStringLiteral("refreshPhonesButton"));
    connect(refreshButton, &QPushButton::clicked, this, &PhoneChooser::refresh);
    top->addWidget(refreshButton, 0, Qt::AlignTop);
    layout->addLayout(top);

    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("phoneList"));
    auto* list = new QVBoxLayout(m_list);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(4);
    m_group = new QButtonGroup(this);
    connect(m_group, &QButtonGroup::idClicked, this, &PhoneChooser::choose);
    layout->addWidget(m_list);

    m_help = Style::text(QString(), Typography::font(TextStyle::caption), Style::Tint::secondary);
    m_help->setObjectName(QStringLiteral("phoneHelp"));
    layout->addWidget(m_help);
    update();
}

void PhoneChooser::refresh()
{
    // Bounded: the daemon answers at once or the listing gives up after a short while.
    const PhoneLink::Listing listing = m_link.pairedDevices();
    m_state.phones = listing.devices;
    m_state.listError = listing.error;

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
    for (int i = 0; i < m_state.phones->size(); ++i) {
        const PhoneDevice& phone = m_state.phones->at(i);
        addChoice(i, phone.name + QStringLiteral(" — ") + PhoneChoiceModel::state(phone), m_state.chosenID == phone.id);
    }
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
    m_state.problem.reset();
    update();
    emit chosen();
}

void PhoneChooser::update()
{
    m_summary->setText(m_state.summary());
    const QString help = m_state.help();
    m_help->setText(help);
    m_help->setVisible(!help.isEmpty());
}
