#include "screens/birthdays/TestSendSheet.h"

#include "ui-kit/OnboardingViewStyle.h"
#include "platform/ContinueIn.h"
#include "platform/PhoneLink.h"
#include "platform/PhoneMessage.h"
#include "store/AppStore.h"
#include "ui-kit/Card.h"
#include "ui-kit/MessageBubble.h"
#include "ui-kit/ScrollingPage.h"
#include "ui-kit/Typography.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

using Style = OnboardingViewStyle;
using TextStyle = Typography::Style;

namespace {

QLabel* sectionHeader(const QString& title)
{
    QLabel* header = Style::text(title, Typography::font(TextStyle::subheadline, QFont::DemiBold), Style::Tint::secondary);
    header->setContentsMargins(6, 0, 6, 0);
    return header;
}

QLabel* sectionFooter(const QString& text)
{
    QLabel* footer = Style::text(text, Typography::font(TextStyle::footnote), Style::Tint::secondary);
    footer->setContentsMargins(6, 0, 6, 0);
    return footer;
}

} // namespace

TestSendSheet::TestSendSheet(AppStore& store, SendFunction send, QWidget* parent, PhoneLink* phone)
    : QDialog(parent)
    , m_store(store)
    , m_send(std::move(send))
{
    if (!m_send) {
        m_send = [](const QString& text, const QString& handle) { return MessageSender::sendAsync(text, handle); };
        if (!phone)
            phone = &PhoneLink::shared();
    }
    if (phone) {
        connect(phone, &PhoneLink::messageReported, this, &TestSendSheet::onPhoneReport);
        phone->watch(); // the phone's reports come only to a link that follows the phone
    }
    setObjectName(QStringLiteral("testSendSheet"));
    setWindowTitle(QStringLiteral("Test text"));
    setMinimumSize(minimumWidth, minimumHeight);

    // The form scrolls when the screen is too short for it; the buttons stay in view below it.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 16);
    outer->setSpacing(8);
    auto* form = new QWidget;
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    layout->addWidget(Style::text(QStringLiteral("Test text"), Typography::font(TextStyle::headline),
                                  Style::Tint::primary, Qt::AlignCenter, false));
    layout->addSpacing(10);

    // The phone number.
    auto* numberCard = new Card(12);
    auto* numberRow = new QHBoxLayout;
    numberRow->setSpacing(12);
    auto* numberTitle = Style::text(QStringLiteral("Phone number"), Typography::font(TextStyle::body),
                                    Style::Tint::primary, Qt::AlignLeading | Qt::AlignVCenter, false);
    m_number = new QLineEdit;
    m_number->setObjectName(QStringLiteral("numberField"));
    m_number->setAccessibleName(QStringLiteral("Phone number"));
    numberTitle->setBuddy(m_number);
    numberRow->addWidget(numberTitle);
    numberRow->addWidget(m_number, 1);
    numberCard->addLayout(numberRow);
    layout->addWidget(numberCard);
    layout->addWidget(sectionFooter(QStringLiteral("Try it on your own number. The sample name “Alex” is used for {first}.")));
    layout->addSpacing(12);

    // The preview.
    layout->addWidget(sectionHeader(QStringLiteral("Preview")));
    auto* previewCard = new Card(12);
    auto* previewPadding = new QVBoxLayout;
    previewPadding->setContentsMargins(0, 4, 0, 4);
    m_preview = new MessageBubble;
    m_preview->setObjectName(QStringLiteral("preview"));
    m_preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    previewPadding->addWidget(m_preview);
    previewCard->addLayout(previewPadding);
    layout->addWidget(previewCard);

    // The outcome of the last send.
    m_resultSection = new QWidget;
    auto* resultLayout = new QVBoxLayout(m_resultSection);
    resultLayout->setContentsMargins(0, 12, 0, 0);
    auto* resultCard = new Card(12);
    m_resultLabel = Style::text(QString(), Typography::font(TextStyle::body));
    m_resultLabel->setObjectName(QStringLiteral("result"));
    m_resultLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_resultLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    resultCard->addWidget(m_resultLabel);
    resultLayout->addWidget(resultCard);
    m_resultSection->hide();
    layout->addWidget(m_resultSection);

    layout->addStretch(1);
    m_page = new ScrollingPage(form);
    form->installEventFilter(this);
    outer->addWidget(m_page, 1);

    m_buttons = new QDialogButtonBox;
    QDialogButtonBox* buttons = m_buttons;
    m_doneButton = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::RejectRole);
    m_doneButton->setObjectName(QStringLiteral("doneButton"));
    m_doneButton->setAutoDefault(false);
    m_sendButton = buttons->addButton(QStringLiteral("Send"), QDialogButtonBox::AcceptRole);
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    m_sendButton->setDefault(true);
    // "Send" keeps the sheet open: it sends, it does not accept.
    connect(buttons, &QDialogButtonBox::accepted, this, &TestSendSheet::send);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);

    connect(m_number, &QLineEdit::textChanged, this, &TestSendSheet::updateSendEnabled);
    connect(&m_store, &AppStore::changed, this, &TestSendSheet::updatePreview);
    updateSendEnabled();
    updatePreview();
    Style::refresh(this);
    // The number is the one thing to type; the sheet opens ready for it.
    m_number->setFocus(Qt::OtherFocusReason);
}

TestSendSheet* TestSendSheet::present(AppStore& store, QWidget* parent, SendFunction send, PhoneLink* phone)
{
    auto* sheet = new TestSendSheet(store, std::move(send), parent, phone);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    return sheet;
}

QString TestSendSheet::number() const
{
    return m_number->text();
}

QString TestSendSheet::previewText() const
{
    return TestSendModel::previewText(m_store.settings().defaultMessage, m_store.now(), m_store.calendar());
}

void TestSendSheet::send()
{
    if (!TestSendModel::canSend(number()))
        return;
    // Computed afresh, so the text sent is the one for this moment.
    const QString handle = TestSendModel::trimmedNumber(number());
    const QString text = previewText();
    const QDateTime since = m_store.now();
    m_awaited.reset();
    showResult(TestSendModel::sendingText(handle));
    updatePreview();
    // Only the newest send's outcome is shown.
    const quint64 sendNumber = ++m_sends;
    continueIn(this, m_send(text, handle), [this, sendNumber, handle, text, since](const SendOutcome& outcome) {
        if (sendNumber != m_sends)
            return;
        if (outcome.awaitsPhone())
            m_awaited = Awaited{handle, text, since};
        showResult(TestSendModel::resultText(handle, outcome));
    });
}

void TestSendSheet::onPhoneReport(const PhoneMessage& message)
{
    if (!m_awaited || !TestSendModel::isReportOf(message, m_awaited->handle, m_awaited->text, m_awaited->since))
        return;
    const QString handle = m_awaited->handle;
    m_awaited.reset();
    showResult(TestSendModel::reportText(handle, message.isSent()));
}

void TestSendSheet::showResult(const QString& text)
{
    m_result = text;
    m_resultLabel->setText(text);
    m_resultSection->show();
    // A result replacing another on screen: every widget around it drops the sizes its parent's layout keeps
    // for it, so the measure below sees the new text (the layouts would learn it one posted event per level).
    for (QWidget* around = m_resultLabel; around && around != m_page; around = around->parentWidget())
        around->updateGeometry();
    growToContent();
}

bool TestSendSheet::eventFilter(QObject* watched, QEvent* event)
{
    // The form's layout is about to run with what changed inside it (a text, a font): the sheet grows with it.
    if (watched == m_page->widget() && event->type() == QEvent::LayoutRequest)
        growToContent();
    return QDialog::eventFilter(watched, event);
}

void TestSendSheet::growToContent()
{
    // A long failure text wraps onto many lines: the sheet grows until all of it shows, up to the
    // screen's height, past which the form scrolls.
    auto* outer = static_cast<QVBoxLayout*>(layout());
    const QMargins margins = outer->contentsMargins();
    const int formWidth = width() - margins.left() - margins.right();
    const int formHeight = m_page->widget()->heightForWidth(formWidth);
    if (formHeight < 0)
        return;
    int needed = margins.top() + formHeight + outer->spacing() + m_buttons->sizeHint().height() + margins.bottom();
    if (const QScreen* display = screen())
        needed = qMin(needed, display->availableGeometry().height());
    if (needed <= height())
        return;
    resize(width(), needed);
    // A resize lays out only layouts that are not waiting for their own turn: the children take their
    // places now, so what shows matches the sheet's new size.
    layout()->activate();
    m_page->widget()->layout()->activate();
}

void TestSendSheet::updatePreview()
{
    m_preview->setText(previewText());
}

void TestSendSheet::updateSendEnabled()
{
    m_sendButton->setEnabled(TestSendModel::canSend(number()));
}

void TestSendSheet::showEvent(QShowEvent* event)
{
    // The day may have moved on since the sheet was built.
    updatePreview();
    QDialog::showEvent(event);
    growToContent();
}

void TestSendSheet::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    Style::followPalette(this, event);
}
