/*
 * Builds the onboarding screen from OnboardingModel's content and keeps its bottom block in step
 * with the Contacts status. The constructor puts a width-capped column inside a scrolling page:
 * heading, feature rows, then the access block. updateAccess then picks the ask block or the
 * turned-off block and sets the button. It runs on every store change, on window activation and
 * around the access request, each time reading the status from the consents object. getStarted
 * marks the view working, starts the store's request one event-loop turn later, and clears the
 * mark when the request finishes.
 */
#include "app/OnboardingView.h"

#include "platform/ContinueIn.h"
#include "platform/PrivacyDialog.h"
#include "store/AppStore.h"
#include "ui-kit/OnboardingViewStyle.h"
#include "ui-kit/ScrollingPage.h"
#include "ui-kit/Typography.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using Style = OnboardingViewStyle;
using TextStyle = Typography::Style;

OnboardingView::OnboardingView(AppStore& store, QWidget* parent)
    : OnboardingView(store, PrivacyConsents::shared(), {}, parent)
{
}

OnboardingView::OnboardingView(AppStore& store, PrivacyConsents& consents, URLOpener openURL, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_consents(consents)
    , m_openURL(std::move(openURL))
{
    setObjectName(QStringLiteral("onboarding"));
    // Without an injected opener, settings links open the privacy dialog over whatever window
    // holds this view at the time of the click.
    if (!m_openURL)
        m_openURL = [this](const QUrl& url) { openSettingsURL(url, window()); };

    // The stack caps the content at maximumWidth, and centring it leaves equal margins in wider
    // windows.
    auto* stack = new QWidget;
    stack->setMaximumWidth(maximumWidth);
    QVBoxLayout* column = Style::badgeColumn(stack, padding, spacing, badgeSize);
    column->addWidget(Style::heading(QStringLiteral("Quellory"), 40,
                                     QStringLiteral("Never miss a birthday. Quellory texts the people you care about "
                                                    "on their big day — automatically."),
                                     10));
    column->addLayout(Style::centred(featureList()));
    // The stretch pushes the access block to the bottom when the window is taller than the
    // content.
    column->addStretch(1);
    column->addWidget(accessBlock());

    // A window shorter than the screen scrolls it rather than squeezing the rows.
    auto* page = new QWidget;
    page->setLayout(Style::centred(stack));
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(new ScrollingPage(page));

    connect(&m_store, &AppStore::changed, this, &OnboardingView::updateAccess);
    // Called once here because the store signal only reports later changes; the block pointers it
    // uses were set by accessBlock above.
    updateAccess();
    Style::refresh(this);
}

QWidget* OnboardingView::featureList()
{
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("features"));
    list->setMaximumWidth(420);
    list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(16);
    for (const OnboardingModel::Feature& feature : OnboardingModel::features()) {
        rows->addLayout(Style::symbolRow(feature.symbol, feature.title, feature.text,
                                         Typography::font(TextStyle::title3), 30, Qt::AlignTop));
    }
    return list;
}

QWidget* OnboardingView::accessBlock()
{
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);

    // Both blocks are built up front and only their visibility changes, so updateAccess never
    // creates widgets.
    m_askBlock = new QWidget;
    auto* ask = new QVBoxLayout(m_askBlock);
    ask->setContentsMargins(0, 0, 0, 0);
    ask->setSpacing(10);
    m_getStarted = Style::prominentButton(OnboardingModel::askButtonTitle(false), Typography::font(TextStyle::headline));
    m_getStarted->setObjectName(QStringLiteral("getStartedButton"));
    m_getStarted->setMaximumWidth(340 + 40);
    m_getStarted->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // As the default button, Return presses Get Started.
    m_getStarted->setDefault(true);
    connect(m_getStarted, &QPushButton::clicked, this, &OnboardingView::getStarted);
    ask->addLayout(Style::centred(m_getStarted));
    ask->addWidget(Style::text(QStringLiteral("Quellory will ask to see your contacts."),
                               Typography::font(TextStyle::footnote), Style::Tint::secondary, Qt::AlignCenter));
    layout->addWidget(m_askBlock);

    m_turnedOffBlock = new QWidget;
    auto* turnedOff = new QVBoxLayout(m_turnedOffBlock);
    turnedOff->setContentsMargins(0, 0, 0, 0);
    turnedOff->setSpacing(10);
    turnedOff->addWidget(Style::text(QStringLiteral("Contacts access is turned off for Quellory."),
                                     Typography::font(TextStyle::body), Style::Tint::secondary, Qt::AlignCenter));
    m_openSettings = Style::prominentButton(QStringLiteral("Open Settings"), Typography::font(TextStyle::body));
    m_openSettings->setObjectName(QStringLiteral("openSettingsButton"));
    connect(m_openSettings, &QPushButton::clicked, this, &OnboardingView::openSettings);
    turnedOff->addWidget(m_openSettings, 0, Qt::AlignHCenter);
    layout->addWidget(m_turnedOffBlock);
    return block;
}

void OnboardingView::getStarted()
{
    // A second click while the request runs does nothing; updateAccess also disables the button.
    if (m_working)
        return;
    m_working = true;
    updateAccess();
    // The request runs as its own turn of the event loop, so the screen shows the waiting button before
    // the system's question comes up.
    QTimer::singleShot(0, this, [this] {
        // m_working is cleared only when the store's request completes, which re-enables the
        // button and re-reads the status; after a refusal this shows the turned-off block.
        continueIn(this, m_store.requestAccess(), [this] {
            m_working = false;
            updateAccess();
        });
    });
}

void OnboardingView::openSettings()
{
    const QUrl url = OnboardingModel::contactsSettingsURL();
    // An invalid URL is dropped rather than handed to the opener.
    if (!url.isValid())
        return;
    m_openURL(url);
}

void OnboardingView::updateAccess()
{
    // The status comes from the consents themselves, not from the store, every time.
    const bool turnedOff = OnboardingModel::access(m_consents.contactsStatus()) == OnboardingModel::Access::turnedOff;
    m_turnedOffBlock->setVisible(turnedOff);
    m_askBlock->setVisible(!turnedOff);
    // While the request runs, the button reads "One moment…" and is disabled; otherwise it reads
    // "Get Started".
    m_getStarted->setText(OnboardingModel::askButtonTitle(m_working));
    m_getStarted->setEnabled(!m_working);
}

bool OnboardingView::openSettingsURL(const QUrl& url, QWidget* parent)
{
    // Only the two known privacy pages are handled; the false result lets a caller deal with any
    // other link.
    const auto page = OnboardingModel::settingsPage(url);
    if (!page)
        return false;
    switch (*page) {
    case OnboardingModel::SettingsPage::contacts: PrivacyDialog::open(PrivacyDialog::Section::contacts, parent); break;
    case OnboardingModel::SettingsPage::automation:
        PrivacyDialog::open(PrivacyDialog::Section::automation, parent);
        break;
    }
    return true;
}

void OnboardingView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    Style::followPalette(this, event);
    // Coming back to the window re-reads the status, so a change made in the settings while away
    // shows up without a store change.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        updateAccess();
}
