/*
 * Tests the birthday test-text sheet and the model behind it. TestSendModel's static functions are
 * checked against tables of inputs and expected outputs. The widget tests use a fixture that
 * builds an AppStore and a shown sheet. The sheet's send callback records each handle, then
 * forwards the text to MessageSender::sendAsync through a MessagesScriptHost backed by a
 * MessagesDatabase. Each widget test types into the number field, presses Send and serves events
 * until the in-progress text is replaced. It then checks the database outbox, the result label and
 * the store's logs.
 */
#include "app/FirstRunFixture.h"
#include "screens/birthdays/TestSendModel.h"
#include "screens/birthdays/TestSendSheet.h"
#include "support/WaitUntil.h"
#include "platform/MessagesDatabase.h"
#include "platform/MessagesScriptHost.h"
#include "store/AppStoreTestFixture.h"
#include "support/LayoutCheck.h"
#include "ui-kit/Appearance.h"
#include "ui-kit/MessageBubble.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

namespace {

// Only digits count toward the seven, in any script. For example, "+1 (555) 010" holds
// 1,5,5,5,0,1,0, which is seven digits and can send, while "+1 (555) 01" stops at six.
TEST(TestSendModel, SendNeedsSevenNumericCharacters)
{
    struct Case {
        const char* number;
        bool canSend;
    };
    const Case cases[] = {
        {"", false},
        {"123456", false},
        {"+1 (555) 01", false},          // six digits among the punctuation
        {"call 55 50 10 now!", false},   // letters don't count
        {"1234567", true},
        {"+1 (555) 010", true},
        {"a1b2c3d4e5f6g7", true},
        {"١٢٣٤٥٦", false},               // Arabic-Indic digits count like any others
        {"١٢٣٤٥٦٧", true},
        {"１２３４５６７", true},         // full-width digits
        {"12345६", false},               // a Devanagari six makes six
        {"12345६7", true},
    };
    for (const Case& c : cases) {
        // Labels any failing expectation with the input that caused it.
        SCOPED_TRACE(c.number);
        EXPECT_EQ(TestSendModel::canSend(QString::fromUtf8(c.number)), c.canSend);
    }
}

// Trimming takes off tabs and Unicode spaces such as U+00A0 and U+3000 at both ends only. Spaces
// inside the number stay, and so do leading or trailing line breaks.
TEST(TestSendModel, TheNumberIsTrimmedOfSpacesAndTabsOnly)
{
    struct Case {
        const char* typed;
        const char* sent;
    };
    const Case cases[] = {
        {"  +1 555 010 0199  ", "+1 555 010 0199"},
        {"\t5550100199\t", "5550100199"},
        {"\u00A05550100199\u3000", "5550100199"}, // no-break and ideographic spaces
        {"\n5550100199\n", "\n5550100199\n"},     // line breaks stay
        {"555 010 0199", "555 010 0199"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(TestSendModel::trimmedNumber(QString::fromUtf8(c.typed)), QString::fromUtf8(c.sent));
    }
}

TEST(TestSendModel, ThePreviewIsTheMessageForAlexAtTheNextFirstOfJune)
{
    // A fixed UTC zone and US English locale keep the ordinals and dates the same on any machine.
    const Calendar calendar(QTimeZone::utc(), QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        QDateTime now;
        const char* message;
        const char* preview;
    };
    // On 1 June 2026 itself the preview still says 36th. From 2 June the next first of June is in
    // 2027, so the ordinal rises to 37th.
    const Case cases[] = {
        {utc(2026, 3, 5, 10), "{first}|{name}|{age}", "Alex|Alex Rivera|36th"},
        {utc(2026, 6, 1, 23, 59), "{age}", "36th"}, // on the birthday itself
        {utc(2026, 6, 2), "{age}", "37th"},
        {utc(2026, 3, 5), "Happy birthday, {first}! \U0001F389 Hope you have an amazing day!",
         "Happy birthday, Alex! \U0001F389 Hope you have an amazing day!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(TestSendModel::previewText(QString::fromUtf8(c.message), c.now, calendar), QString::fromUtf8(c.preview));
    }
}

// What the sheet says of each outcome: only a text that left says "Sent to".
TEST(TestSendModel, TheResultSaysWhatBecameOfTheText)
{
    const QString n = QStringLiteral("+1 555 010 0199");
    struct Case {
        const char* name;
        SendOutcome outcome;
        QString shown;
    };
    // Only handedOver without the phone flag yields "Sent to". Handing over to the phone, a
    // failure and no answer each get their own wording with the outcome's reason appended.
    const Case cases[] = {
        {"kept here", SendOutcome::handedOver(), "Sent to +1 555 010 0199."},
        {"handed to the phone", SendOutcome::handedOver(true),
         "Handed to your phone for +1 555 010 0199. Waiting for the phone to say it went out."},
        {"phone away", SendOutcome::waitsForPhone("Your phone isn't reachable — texts wait until it is"),
         "Couldn't send: Your phone isn't reachable — texts wait until it is"},
        {"refused", SendOutcome::failure("Device not reachable", true), "Couldn't send: Device not reachable"},
        {"no answer", SendOutcome::unanswered("KDE Connect didn't answer in time — texts wait until it does"),
         "Not sure it went out: KDE Connect didn't answer in time — texts wait until it does"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TestSendModel::resultText(n, c.outcome), c.shown) << c.name;
    // reportText maps a plain success flag to the same "Sent to" wording, and falls back to a
    // fixed phone-side reason on false.
    EXPECT_EQ(TestSendModel::reportText(n, true), "Sent to +1 555 010 0199.");
    EXPECT_EQ(TestSendModel::reportText(n, false), "Couldn't send: Your phone couldn't send the text.");
}

class TestSendSheetTest : public StoreTest {
public:
    // The chat database lives under the fixture's fake home data directory and shares the fixture
    // clock.
    MessagesDatabase database{home.dataDir() + QStringLiteral("/Velmora/Messages/chat.db"), clock};
    MessagesScriptHost messages{database, consents};
    std::unique_ptr<AppStore> store;
    // Every handle the sheet passed to the send callback, in order. If it stays empty, Send never
    // reached the sender.
    QStringList handles;

    void SetUp() override
    {
        // The base SetUp runs first so home, clock, consents and kvs exist before the store is
        // made. Consent is authorized by default, and a test that needs a denial overrides it
        // afterwards.
        StoreTest::SetUp();
        consents.setMessagesAutomationStatus(AutomationAuthorization::authorized);
        store = makeStore();
    }

    std::unique_ptr<TestSendSheet> makeSheet()
    {
        // The callback captures this, so the sheet must not outlive the fixture. It records the
        // handle before sending, so a refused send still shows up in handles.
        auto sheet = std::make_unique<TestSendSheet>(*store, [this](const QString& text, const QString& handle) {
            handles.append(handle);
            return MessageSender::sendAsync(text, handle, messages);
        });
        // The sheet is shown before it is returned, so the visibility checks in the tests mean
        // something.
        sheet->show();
        return sheet;
    }

    // Presses Send and waits for the outcome.
    static void send(TestSendSheet* sheet)
    {
        QTest::mouseClick(button(sheet, QStringLiteral("Send")), Qt::LeftButton);
        // The wait ends only when a result exists and is no longer the "Sending to " progress
        // text. A failed ASSERT here leaves this helper, not the calling test.
        ASSERT_TRUE(serveEventsUntil([&] { return sheet->result() && !sheet->result()->startsWith("Sending to "); }));
    }

    // Widgets are looked up by object name, and the lookup returns null when nothing matches.
    static QLineEdit* field(QWidget* sheet) { return sheet->findChild<QLineEdit*>(QStringLiteral("numberField")); }
    static QLabel* result(QWidget* sheet) { return sheet->findChild<QLabel*>(QStringLiteral("result")); }
};

TEST_F(TestSendSheetTest, SendIsEnabledByTheSeventhDigit)
{
    auto sheet = makeSheet();
    QPushButton* send = button(sheet.get(), QStringLiteral("Send"));
    ASSERT_NE(send, nullptr);
    EXPECT_FALSE(send->isEnabled());

    // The typed text holds the digits 1,5,5,5,0,1, which is one short of seven.
    QTest::keyClicks(field(sheet.get()), QStringLiteral("+1 (55) 5-01 ext"));
    EXPECT_FALSE(send->isEnabled()) << "six digits";
    // Return with six digits sends nothing.
    QTest::keyClick(field(sheet.get()), Qt::Key_Return);
    EXPECT_TRUE(handles.isEmpty());

    // The appended "0" is the seventh digit. Backspace removes it again and disables Send.
    QTest::keyClicks(field(sheet.get()), QStringLiteral("0"));
    EXPECT_TRUE(send->isEnabled());
    QTest::keyClick(field(sheet.get()), Qt::Key_Backspace);
    EXPECT_FALSE(send->isEnabled());
}

TEST_F(TestSendSheetTest, ATestTextReachesMessagesAndIsRecordedNowhere)
{
    auto sheet = makeSheet();
    EXPECT_EQ(result(sheet.get())->isVisible(), false);
    // The padding is typed on purpose. The handle that arrives must be the trimmed number.
    QTest::keyClicks(field(sheet.get()), QStringLiteral("  +1 555 010 0199 "));
    send(sheet.get());

    EXPECT_EQ(handles, QStringList{QStringLiteral("+1 555 010 0199")});
    const auto outbox = database.outbox();
    ASSERT_TRUE(outbox.has_value());
    ASSERT_EQ(outbox->size(), 1);
    EXPECT_EQ(outbox->first().handle, QStringLiteral("+1 555 010 0199"));
    EXPECT_EQ(outbox->first().service, MessagesDatabase::iMessageService);
    EXPECT_EQ(outbox->first().text, QStringLiteral("Happy birthday, Alex! \U0001F389 Hope you have an amazing day!"));
    EXPECT_TRUE(outbox->first().isFromMe);

    EXPECT_TRUE(result(sheet.get())->isVisible());
    EXPECT_EQ(result(sheet.get())->text(), QStringLiteral("Sent to +1 555 010 0199."));
    EXPECT_EQ(sheet->result(), QStringLiteral("Sent to +1 555 010 0199."));
    EXPECT_TRUE(sheet->isVisible()) << "the sheet stays open";

    // A test text leaves no trace in the app's records: there is no sent-log entry, no key-value
    // marker and no state file.
    EXPECT_TRUE(store->sentLog().isEmpty());
    EXPECT_TRUE(kvs.snapshot().isEmpty()) << "no send marker";
    EXPECT_FALSE(QFileInfo::exists(statePath())) << "the state file is not written";
}

TEST_F(TestSendSheetTest, AFailedSendShowsTheMessageUntilTheNextSend)
{
    const QString unreachable = QStringLiteral("5550100111");
    // Both services are marked undeliverable. The SMS reason, which contains markup, is the one
    // that appears in the result.
    messages.setUndeliverable(unreachable, MessagesDatabase::iMessageService);
    messages.setUndeliverable(unreachable, MessagesDatabase::smsService, QStringLiteral("No SMS route to <b>5550100111</b>."));
    auto sheet = makeSheet();

    QTest::keyClicks(field(sheet.get()), unreachable);
    send(sheet.get());
    EXPECT_EQ(result(sheet.get())->text(), QStringLiteral("Couldn't send: No SMS route to <b>5550100111</b>."));
    // Plain text format makes the <b> tags show as literal characters.
    EXPECT_EQ(result(sheet.get())->textFormat(), Qt::PlainText) << "the error's words are shown, not interpreted";
    EXPECT_TRUE(database.outbox()->isEmpty());

    // A later successful send replaces the earlier failure text. Only that second text reaches the
    // outbox.
    field(sheet.get())->clear();
    QTest::keyClicks(field(sheet.get()), QStringLiteral("5550100222"));
    send(sheet.get());
    EXPECT_EQ(result(sheet.get())->text(), QStringLiteral("Sent to 5550100222."));
    EXPECT_EQ(database.outbox()->size(), 1);
}

TEST_F(TestSendSheetTest, ALongFailureTextGrowsTheSheetUntilAllOfItShows)
{
    const QString unreachable = QStringLiteral("5550100111");
    QString reason;
    // Twelve repeats give a reason long enough to need several lines. trimmed() drops the final
    // space, so the text ends with "any service it knows of."
    for (int i = 0; i < 12; ++i)
        reason += QStringLiteral("Messages could not reach this number over any service it knows of. ");
    messages.setUndeliverable(unreachable, MessagesDatabase::iMessageService);
    messages.setUndeliverable(unreachable, MessagesDatabase::smsService, reason.trimmed());
    auto sheet = makeSheet();
    auto* page = sheet->findChild<QScrollArea*>();
    ASSERT_NE(page, nullptr);
    QWidget* preview = sheet->findChild<QWidget*>(QStringLiteral("preview"));
    // Sizes are read once the layouts have run: a resize or a new text lays out on a later event turn.
    const auto allInView = [&] {
        const QRect viewport = page->viewport()->rect();
        for (QWidget* shown : {static_cast<QWidget*>(result(sheet.get())), preview}) {
            if (shown->isVisible() && !viewport.contains(QRect(shown->mapTo(page->viewport(), QPoint()), shown->size())))
                return false;
        }
        return true;
    };
    // The starting size is read only after layout has settled, so it reflects the laid-out sheet.
    ASSERT_TRUE(serveEventsUntil(allInView));
    const QSize before = sheet->size();
    EXPECT_TRUE(LayoutCheck::fitsAt(sheet.get(), before));

    QTest::keyClicks(field(sheet.get()), unreachable);
    send(sheet.get());
    ASSERT_TRUE(result(sheet.get())->text().endsWith(QStringLiteral("any service it knows of.")));
    // The whole result and the preview come into view, with nothing to scroll.
    EXPECT_TRUE(serveEventsUntil(allInView)) << "viewport " << page->viewport()->height() << " result "
                                             << result(sheet.get())->height() << " sheet " << sheet->height();
    // The sheet gets taller to fit the reason but keeps its width.
    EXPECT_EQ(sheet->width(), before.width());
    EXPECT_GT(sheet->height(), before.height());
    EXPECT_TRUE(LayoutCheck::fitsAt(sheet.get(), sheet->size()));
    // Screenshots are taken in both light and dark appearances for visual comparison.
    saveInBothAppearances(sheet.get(), QStringLiteral("test-text-sheet-long-failure"));
}

TEST_F(TestSendSheetTest, WithoutAutomationConsentTheSendFailsWithMessagesWords)
{
    // The denial is set after SetUp has made the store but before the sheet exists, so the send is
    // refused. The test requires a non-empty reason after the prefix but leaves its wording to
    // Messages.
    consents.setMessagesAutomationStatus(AutomationAuthorization::denied);
    auto sheet = makeSheet();
    QTest::keyClicks(field(sheet.get()), QStringLiteral("5550100199"));
    send(sheet.get());
    EXPECT_TRUE(result(sheet.get())->text().startsWith(QStringLiteral("Couldn't send: ")));
    EXPECT_GT(result(sheet.get())->text().size(), QStringLiteral("Couldn't send: ").size());
    EXPECT_TRUE(database.outbox()->isEmpty());
}

TEST_F(TestSendSheetTest, ThePreviewFollowsTheDefaultMessage)
{
    auto sheet = makeSheet();
    auto* preview = sheet->findChild<MessageBubble*>();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->text(), QStringLiteral("Happy birthday, Alex! \U0001F389 Hope you have an amazing day!"));

    // The settings are copied, edited and written back. The preview is checked right away without
    // serving events, so the update must happen synchronously.
    AppSettings settings = store->settings();
    settings.defaultMessage = QStringLiteral("Hi {name}, {age} already?");
    store->setSettings(settings);
    EXPECT_EQ(preview->text(), QStringLiteral("Hi Alex Rivera, 36th already?"));
}

TEST_F(TestSendSheetTest, DoneClosesTheSheet)
{
    auto sheet = makeSheet();
    QTest::mouseClick(button(sheet.get(), QStringLiteral("Done")), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    // Closing with Done before any send leaves no result and calls the sender zero times.
    EXPECT_EQ(sheet->result(), std::nullopt);
    EXPECT_TRUE(handles.isEmpty());
}

TEST_F(TestSendSheetTest, Screenshots)
{
    // Light appearance is applied before the sheet is built. adjustSize shrinks the sheet to its
    // content once the result line has appeared.
    Appearance::apply(AppAppearance::light);
    auto sheet = makeSheet();
    QTest::keyClicks(field(sheet.get()), QStringLiteral("+1 555 010 0199"));
    send(sheet.get());
    sheet->adjustSize();
    saveInBothAppearances(sheet.get(), QStringLiteral("test-text-sheet"));
}

} // namespace
