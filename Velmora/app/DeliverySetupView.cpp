#include "app/DeliverySetupView.h"

#include "app/OnboardingModel.h"
#include "app/OnboardingView.h"
#include "platform/ContinueIn.h"
#include "platform/PhoneLink.h"
#include "screens/birthdays/PhoneChooser.h"
#include "store/AppStore.h"
#include "ui-kit/Card.h"
#include "ui-kit/OnboardingViewStyle.h"
#include "ui-kit/ScrollingPage.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Typography.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using Style = OnboardingViewStyle;
using TextStyle = Typography::Style;

namespace {

const QString hintLead = QStringLiteral("Not allowed yet. Open ");
const QString hintLink = QStringLiteral("Privacy & Security ▸ Sending texts");
const QString hintTail = QStringLiteral(" and choose Allowed.");

// The hint as markup in the colour given, its middle part a link to the Automation settings. Only our
// own fixed words go into it.
QString hintMarkup(const QColor& colour)
{
    const QString rgb = colour.name(QColor::HexRgb);
    return QStringLiteral("<span style=\"color: %1\">%2<a href=\"%3\" style=\"color: %1\">%4</a>%5</span>")
        .arg(rgb, hintLead.toHtmlEscaped(), OnboardingModel::automationSettingsURL().toString(QUrl::FullyEncoded).toHtmlEscaped(),
             hintLink.toHtmlEscaped(), hintTail.toHtmlEscaped());
}

// A card's row: its symbol larger than a feature's, centred against the two lines.
QHBoxLayout* cardRow(const QString& symbol, const QString& title, const QString& text)
{
    return Style::symbolRow(symbol, title, text, Typography::font(TextStyle::title2), 34, Qt::AlignVCenter);
}

} // namespace

DeliverySetupView::DeliverySetupView(AppStore& store, QWidget* parent)
    : DeliverySetupView(store, Services{}, parent)
{
}

DeliverySetupView::DeliverySetupView(AppStore& store, Services services, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("deliverySetup"));
    if (!m_services.checkMessages)
        m_services.checkMessages = [] { return MessageSender::checkMessages(); };
    if (!m_services.setLaunchAtLogin)
        m_services.setLaunchAtLogin = [](bool on) { MessageSender::setLaunchAtLogin(on); };
    if (!m_services.openURL)
        m_services.openURL = [this](const QUrl& url) { OnboardingView::openSettingsURL(url, window()); };
    if (!m_services.phone)
        m_services.phone = &PhoneLink::shared();

    m_stack = new QWidget;
    m_column = Style::badgeColumn(m_stack, padding, spacing, badgeSize);
    m_badge = m_column->itemAt(m_column->count() - 1)->widget();
    m_column->addWidget(Style::heading(QStringLiteral("Almost done"), 32,
                                       QStringLiteral("Quellory sends texts from this computer through your phone. Three quick things:"),
                                       8));

    auto* steps = new QWidget;
    steps->setMaximumWidth(480);
    steps->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* stepsLayout = new QVBoxLayout(steps);
    stepsLayout->setContentsMargins(0, 0, 0, 0);
    stepsLayout->setSpacing(14);
    stepsLayout->addWidget(messagesCard());
    stepsLayout->addWidget(phoneCard());
    stepsLayout->addWidget(loginCard());
    m_column->addLayout(Style::centred(steps));

    m_testButton = new QPushButton(QStringLiteral("Send me a test text"));
    m_testButton->setObjectName(QStringLiteral("testTextButton"));
    connect(m_testButton, &QPushButton::clicked, this, &DeliverySetupView::showTest);

    m_doneButton = Style::prominentButton(QStringLiteral("Done"), Typography::font(TextStyle::headline));
    m_doneButton->setObjectName(QStringLiteral("doneButton"));
    m_doneButton->setMaximumWidth(300 + 40);
    m_doneButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_doneButton, &QPushButton::clicked, this, &DeliverySetupView::done);

    // The test button above Done with room between them; side by side in a short window (see fitHeight).
    // As wide as the cards, so that side by side they line up with the cards' edges.
    auto* actions = new QWidget;
    actions->setMaximumWidth(480);
    actions->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_actions = new QBoxLayout(QBoxLayout::TopToBottom, actions);
    m_actions->setContentsMargins(0, 0, 0, 0);
    m_actions->setSpacing(spacing);
    m_actions->addWidget(m_testButton, 0, Qt::AlignHCenter);
    m_actions->addStretch(1);
    m_actions->addLayout(Style::centred(m_doneButton));
    m_column->addLayout(Style::centred(actions), 1);

    // A window shorter than even the compact screen scrolls it rather than drawing the rows over each other.
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(new ScrollingPage(m_stack));
    // The cards change height with the state (a hint, a list of phones): the screen fits itself again.
    m_stack->installEventFilter(this);

    updateState();
    Style::refresh(this);
    // Listed once the screen is up: asking the daemon may take a moment.
    QTimer::singleShot(0, m_phones, &PhoneChooser::refresh);
}

QWidget* DeliverySetupView::messagesCard()
{
    auto* card = new Card(16);
    card->setObjectName(QStringLiteral("messagesCard"));
    QHBoxLayout* row = cardRow(QStringLiteral("message.fill"), QStringLiteral("Allow sending texts"),
                               QStringLiteral("Click OK when this computer asks."));

    m_checkButton = Style::prominentButton(QStringLiteral("Allow"), Typography::font(TextStyle::body), 2);
    m_checkButton->setObjectName(QStringLiteral("messagesCheckButton"));
    connect(m_checkButton, &QPushButton::clicked, this, &DeliverySetupView::checkMessages);
    row->addWidget(m_checkButton, 0, Qt::AlignVCenter);

    m_allowed = new QWidget;
    m_allowed->setObjectName(QStringLiteral("messagesAllowed"));
    auto* allowed = new QHBoxLayout(m_allowed);
    allowed->setContentsMargins(0, 0, 0, 0);
    allowed->setSpacing(4);
    const QFont font = Typography::font(TextStyle::body);
    allowed->addWidget(Style::symbol(QStringLiteral("checkmark.circle.fill"), font, Style::Tint::green,
                                     Symbols::sizeFor(font)));
    allowed->addWidget(Style::text(QStringLiteral("Allowed"), font, Style::Tint::green, Qt::AlignVCenter, false));
    row->addWidget(m_allowed, 0, Qt::AlignVCenter);
    card->addLayout(row);

    // The hint names where the switch lives; its link opens our privacy settings there.
    m_hint = new QLabel;
    m_hint->setObjectName(QStringLiteral("automationHint"));
    m_hint->setFont(Typography::font(TextStyle::caption));
    m_hint->setWordWrap(true);
    m_hint->setTextFormat(Qt::RichText);
    m_hint->setAccessibleName(hintLead + hintLink + hintTail);
    connect(m_hint, &QLabel::linkActivated, this, [this](const QString& link) { m_services.openURL(QUrl(link)); });
    card->addWidget(m_hint);
    return card;
}

QWidget* DeliverySetupView::phoneCard()
{
    auto* card = new Card(16);
    card->setObjectName(QStringLiteral("phoneCard"));
    card->addLayout(cardRow(QStringLiteral("paperplane.fill"), QStringLiteral("Send through your phone"),
                            QStringLiteral("Your phone paired through KDE Connect carries the texts.")));
    m_phones = new PhoneChooser(*m_services.phone, [this] { return m_store.now(); });
    connect(m_phones, &PhoneChooser::chosen, this, [this] {
        // Whether sending works depends on the phone now: check again when asked.
        m_state.messagesOK.reset();
        m_state.phoneNotReady = false;
        m_state.phoneProblem.clear();
        m_state.checking = false;
        ++m_checkGeneration;
        updateState();
    });
    card->addWidget(m_phones);
    return card;
}

QWidget* DeliverySetupView::loginCard()
{
    auto* card = new Card(16);
    card->setObjectName(QStringLiteral("loginCard"));
    QHBoxLayout* row = cardRow(QStringLiteral("power"), QStringLiteral("Open Quellory when I log in"),
                               QStringLiteral("So texts still go out after a restart."));
    m_loginSwitch = new QCheckBox;
    m_loginSwitch->setObjectName(QStringLiteral("openAtLoginSwitch"));
    // The words beside the switch are its visible label.
    m_loginSwitch->setAccessibleName(QStringLiteral("Open Quellory when I log in"));
    m_loginSwitch->setChecked(m_state.openAtLogin);
    connect(m_loginSwitch, &QCheckBox::toggled, this, [this](bool on) { m_state.openAtLogin = on; });
    row->addWidget(m_loginSwitch, 0, Qt::AlignVCenter);
    card->addLayout(row);
    return card;
}

void DeliverySetupView::checkMessages()
{
    if (!m_state.canCheck())
        return;
    // Asked without waiting: the screen stays responsive while the phone's daemon answers (or does not).
    m_state.checking = true;
    updateState();
    const quint64 generation = ++m_checkGeneration;
    continueIn(this, m_services.checkMessages(), [this, generation](const MessageSender::Check& check) {
        if (generation != m_checkGeneration)
            return; // another phone was chosen meanwhile: the answer is about the one before
        m_state.apply(check);
        updateState();
    });
}

void DeliverySetupView::showTest()
{
    if (!m_state.canSendTest() || m_sheet)
        return;
    m_state.showingTest = true;
    m_sheet = TestSendSheet::present(m_store, this, m_services.send, m_services.phone);
    connect(m_sheet, &QDialog::finished, this, [this] { m_state.showingTest = false; });
}

void DeliverySetupView::done()
{
    // The login item first: its failure is only logged, and setup counts as complete all the same.
    m_services.setLaunchAtLogin(m_state.openAtLogin);
    m_store.setSettings(DeliverySetupModel::completed(m_store.settings()));
}

void DeliverySetupView::updateState()
{
    using Control = DeliverySetupModel::MessagesControl;
    const Control control = m_state.messagesControl();
    m_checkButton->setVisible(control != Control::allowedLabel);
    m_checkButton->setText(control == Control::tryAgainButton ? QStringLiteral("Try again") : QStringLiteral("Allow"));
    m_checkButton->setEnabled(m_state.canCheck());
    m_allowed->setVisible(control == Control::allowedLabel);
    m_hint->setText(hintMarkup(Style::colour(Style::Tint::orange, palette())));
    m_hint->setVisible(m_state.showsAutomationHint());
    m_testButton->setEnabled(m_state.canSendTest());

    m_phones->setProblem(m_state.showsPhoneHint() ? std::optional<QString>(m_state.phoneProblem) : std::nullopt);
}

int DeliverySetupView::contentHeight(int width) const
{
    return m_stack->hasHeightForWidth() ? m_stack->heightForWidth(width) : m_stack->minimumSizeHint().height();
}

void DeliverySetupView::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    const int margin = compact ? compactPadding : padding;
    m_column->setContentsMargins(margin, margin, margin, margin);
    m_column->setSpacing(compact ? compactSpacing : spacing);
    m_badge->setVisible(!compact);
    m_actions->setDirection(compact ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_actions->setAlignment(m_testButton, compact ? Qt::AlignVCenter : Qt::AlignHCenter);
    // Standing, the gap takes the spare height so Done sits at the bottom; side by side, Done takes the width.
    m_actions->setStretch(1, compact ? 0 : 1);
    m_actions->setStretch(2, compact ? 1 : 0);
    m_actions->setSpacing(compact ? compactSpacing : spacing);
    // The column and its rows keep their old sizes until their layouts next run: the measure that follows
    // must see the new ones.
    m_actions->parentWidget()->updateGeometry();
    for (int i = 0; i < m_column->count(); ++i)
        m_column->itemAt(i)->invalidate();
    m_column->invalidate();
}

void DeliverySetupView::fitHeight()
{
    // The full layout (badge, roomy spacing, the buttons one above the other) when it fits the window's
    // height; otherwise the compact one, which keeps every step and button in view at the smallest window.
    // Both are measured at the page's whole width (as if no scroll bar showed: whether one shows depends on
    // the layout chosen), so the answer depends only on the size and the content, never on the layout in
    // force. The choice is made again only when one of those changed: switching layouts asks for a fit of its
    // own, which finds nothing new. Coming back from compact takes a margin to spare.
    const int width = this->width();
    const int available = height();
    const Fit now{width, available, m_compact, contentHeight(width)};
    if (now == m_lastFit)
        return;
    const bool wasCompact = m_compact;
    setCompact(false);
    const int full = contentHeight(width);
    const bool compact = wasCompact ? full > available - fitMargin : full > available;
    setCompact(compact);
    m_lastFit = Fit{width, available, m_compact, contentHeight(width)};
    if (m_compact != wasCompact)
        emit layoutChosen(m_compact);
}

void DeliverySetupView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitHeight();
}

bool DeliverySetupView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_stack && event->type() == QEvent::LayoutRequest && !m_fitQueued) {
        m_fitQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_fitQueued = false;
            fitHeight();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void DeliverySetupView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The hint's colour is in its markup, so it is rebuilt along with the tints.
    Style::followPalette(this, event, [this] { updateState(); });
}
