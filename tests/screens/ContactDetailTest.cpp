/*
 * Tests the person page in two layers. ContactDetailModelTest drives ContactDetailModel against a
 * store loaded with raw contacts; its send function is a lambda that records each person and
 * returns a ready outcome. ContactDetailViewTest drives ContactDetailView through real widgets,
 * using card files on disk, and sends through MessageSender to a MessagesScriptHost over a
 * MessagesDatabase. The model tests cover what each control writes to the overrides, plus the
 * status, date line, preview, send results, warnings and birthday edits. The view tests cover
 * cursor and focus handling, confirmations, the birthday sheet and closing the page.
 */
#include "ui-kit/NavigationStack.h"
#include "family/FamilyShare.h"
#include "platform/MessagesDatabase.h"
#include "platform/MessagesScriptHost.h"
#include "screens/PersonScreensFixture.h"
#include "screens/birthdays/BirthdayEntrySheet.h"
#include "screens/birthdays/BirthdayListView.h"
#include "screens/birthdays/ContactDetailModel.h"
#include "screens/birthdays/ContactDetailView.h"
#include "platform/WakeObserver.h"
#include "sending/MacScheduler.h"
#include "sending/MessageSender.h"
#include "support/WaitUntil.h"
#include "store/SendMarkers.h"
#include "ui-kit/MessageBubble.h"
#include "ui-kit/TimeField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QLineEdit>
#include <QTest>

namespace {

// Ann's two numbers are kept apart so the tests can tell which number a write chose. The mobile is
// the preferred one and the work number is the alternative.
const QString annID = QStringLiteral("ann");
const QString mobileNumber = QStringLiteral("+1 555 010 0001");
const QString workNumber = QStringLiteral("+1 555 010 0002");

// Starts from a default ContactOverride and lets the lambda set only the fields a case cares
// about, so each case names just what it changes.
ContactOverride overrideWith(const std::function<void(ContactOverride&)>& set)
{
    ContactOverride value;
    set(value);
    return value;
}

// Ann Lee ("Annie"), born 9 March 1990, with a mobile and a work number; the clock reads Thursday
// 5 March 2026, 10:00 UTC.
class ContactDetailModelTest : public StoreTest {
public:
    std::unique_ptr<AppStore> store;
    // Each person the fake send was asked to text, in call order. Tests check its size to tell
    // whether a send reached the sender at all.
    QList<BirthdayContact> sent;
    // When set, the fake send reports a failure carrying this message; when empty, it reports the
    // text as handed over.
    std::optional<QString> sendError;

    void SetUp() override
    {
        StoreTest::SetUp();
        store = makeStore();
        RawContact ann = rawContact(annID, QStringLiteral("Ann Lee"), monthDay(3, 9, 1990),
                                    {mobile(mobileNumber), {QStringLiteral("work"), workNumber}});
        ann.nickname = QStringLiteral("Annie");
        RawContact bo = rawContact(QStringLiteral("bo"), QStringLiteral("Bo Park"), monthDay(3, 9), {});
        loadContacts(*store, {ann, bo});
    }

    // Builds a page over the shared store. Its send function records the person and returns an
    // already finished future, so sendNow settles without any real sending.
    ContactDetailModel model(const QString& id = annID)
    {
        return ContactDetailModel(*store, id, [this](const BirthdayContact& person) {
            sent.append(person);
            return QtFuture::makeReadyFuture(sendError ? SendOutcome::failure(*sendError) : SendOutcome::handedOver());
        });
    }

    // Reads the person as the store holds them at this moment, so the result reflects writes made
    // earlier in the test. A missing person fails the check but returns a default contact, letting
    // the test go on.
    BirthdayContact person(const QString& id = annID) const
    {
        const std::optional<BirthdayContact> found = store->contact(id);
        EXPECT_TRUE(found.has_value()) << id.toStdString();
        return found.value_or(BirthdayContact());
    }

    // Reloads the store with every raw contact it already has plus the new one, so the people
    // loaded earlier stay present.
    void addPerson(const RawContact& raw)
    {
        QList<RawContact> all = store->rawContacts();
        all.append(raw);
        loadContacts(*store, all);
    }
};

TEST_F(ContactDetailModelTest, EachControlWritesItsFieldAndDropsAnOverrideLeftEmpty)
{
    using Act = std::function<void(ContactDetailModel&)>;
    struct Case {
        // before is the override stored before the page is built. after is what the store must
        // hold once the control has acted, where nullopt means there is no entry for Ann.
        const char* name;
        std::optional<ContactOverride> before;
        Act act;
        std::optional<ContactOverride> after;
    };
    const ContactOverride noteOnly = overrideWith([](ContactOverride& o) { o.note = QStringLiteral("cake"); });
    // The rule these cases pin down: a field set back to its default disappears, and an override
    // with nothing left is removed. An empty custom message and a note of spaces are real values
    // and are kept. A custom time starts at the 9:00 default, and a custom message starts as the
    // default wording.
    const Case cases[] = {
        {"toggle off", std::nullopt, [](ContactDetailModel& m) { m.setEnabled(false); },
         overrideWith([](ContactOverride& o) { o.enabled = false; })},
        {"toggle back to the default", overrideWith([](ContactOverride& o) { o.enabled = false; }),
         [](ContactDetailModel& m) { m.setEnabled(true); }, std::nullopt},
        {"toggle back keeps the note", overrideWith([](ContactOverride& o) { o.enabled = false; o.note = QStringLiteral("cake"); }),
         [](ContactDetailModel& m) { m.setEnabled(true); }, noteOnly},
        {"another number", std::nullopt, [](ContactDetailModel& m) { m.choosePhone(workNumber); },
         overrideWith([](ContactOverride& o) { o.phoneNumber = workNumber; })},
        {"the preferred number again", overrideWith([](ContactOverride& o) { o.phoneNumber = workNumber; }),
         [](ContactDetailModel& m) { m.choosePhone(mobileNumber); }, std::nullopt},
        {"custom time starts at the default", std::nullopt, [](ContactDetailModel& m) { m.useCustomTime(true); },
         overrideWith([](ContactOverride& o) { o.customTime = SendTime{9, 0}; })},
        {"an edited time is dropped by the default segment",
         overrideWith([](ContactOverride& o) { o.customTime = SendTime{7, 30}; }),
         [](ContactDetailModel& m) { m.useCustomTime(false); }, std::nullopt},
        {"send at", std::nullopt, [](ContactDetailModel& m) { m.setCustomTime(SendTime{7, 30}); },
         overrideWith([](ContactOverride& o) { o.customTime = SendTime{7, 30}; })},
        {"custom message starts as the default", std::nullopt, [](ContactDetailModel& m) { m.useCustomMessage(true); },
         overrideWith([](ContactOverride& o) {
             o.customMessage = QStringLiteral("Happy birthday, {first}! \U0001F389 Hope you have an amazing day!");
         })},
        {"a cleared message stays custom", overrideWith([](ContactOverride& o) { o.customMessage = QStringLiteral("Hi"); }),
         [](ContactDetailModel& m) { m.setCustomMessage(QString()); },
         overrideWith([](ContactOverride& o) { o.customMessage = QString(); })},
        {"default message", overrideWith([](ContactOverride& o) { o.customMessage = QString(); }),
         [](ContactDetailModel& m) { m.useCustomMessage(false); }, std::nullopt},
        {"cleared note", noteOnly, [](ContactDetailModel& m) { m.setNote(QString()); }, std::nullopt},
        {"a note of spaces", std::nullopt, [](ContactDetailModel& m) { m.setNote(QStringLiteral("  ")); },
         overrideWith([](ContactOverride& o) { o.note = QStringLiteral("  "); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same store serves every case, so each case first installs its own starting override;
        // this also clears whatever the previous case left behind.
        store->setOverride(annID, c.before);
        // Snapshots of the fixture's counters. Every act must add exactly one push and one hook
        // call, even when the result is that the override is deleted.
        const int pushesBefore = pushes;
        const int hooksBefore = hookCalls;
        ContactDetailModel page = model();
        c.act(page);

        const auto stored = store->overrides().constFind(annID);
        // A missing map entry is turned into nullopt so it can be compared directly with the
        // expected after.
        EXPECT_EQ(stored != store->overrides().constEnd() ? std::optional<ContactOverride>(*stored) : std::nullopt, c.after);
        // The state file must agree with the store: it holds an entry for Ann exactly when an
        // override is expected.
        EXPECT_EQ(readState().value(QStringLiteral("overrides")).toObject().contains(annID), c.after.has_value())
            << "saved to the state file";
        EXPECT_EQ(pushes, pushesBefore + 1) << "pushed to the other devices";
        EXPECT_EQ(hookCalls, hooksBefore + 1) << "the scheduler looks again";
    }
}

TEST_F(ContactDetailModelTest, AFamilyListPersonIsTextedOnlyWhenSwitchedOnForThemselves)
{
    family.setEntries({FamilyEntry{QStringLiteral("f1"), QStringLiteral("Gran Lee"), 3, 20, 1950,
                                   QStringLiteral("+44 20 7946 0000"), QStringLiteral("me"), true}});
    // Rebuilding makes the family entry appear as a contact, with the identifier "family:"
    // followed by the entry's id.
    store->rebuildContacts();
    const QString granID = QStringLiteral("family:f1");
    ContactDetailModel page = model(granID);
    ASSERT_TRUE(page.person());
    // A family-list person starts off, unlike Ann, who is on unless an override says otherwise.
    EXPECT_FALSE(page.isEnabled(person(granID)));

    page.setEnabled(true);
    // Because off is this person's default, switching on has to be stored as an explicit
    // enabled=true. Switching off again is the default, so the whole override is dropped.
    EXPECT_EQ(store->overrides().value(granID).enabled, std::optional<bool>(true));
    EXPECT_TRUE(page.isEnabled(person(granID)));
    page.setEnabled(false);
    EXPECT_FALSE(store->overrides().contains(granID));

    // Nothing to write a birthday to.
    EXPECT_FALSE(page.canChangeBirthday(person(granID)));
    EXPECT_FALSE(page.canRemoveBirthday(person(granID)));
}

// The next-text case works like this: the clock's day is a Thursday and Ann's birthday falls four
// days later, on Monday, so the status names that day at the 9:00 default. An hour of 25 is not a
// real time, so only "On" is shown.
TEST_F(ContactDetailModelTest, TheStatusSaysWhetherAndWhenTheTextGoesOut)
{
    struct Case {
        const char* name;
        QString id;
        std::optional<ContactOverride> override;
        QString status;
    };
    const Case cases[] = {
        {"off", annID, overrideWith([](ContactOverride& o) { o.enabled = false; }), QStringLiteral("Off for Annie")},
        {"no number", QStringLiteral("bo"), std::nullopt, QStringLiteral("Needs a phone number")},
        {"next text", annID, std::nullopt, QStringLiteral("Monday, Mar 9, 9:00\u202FAM")},
        {"own time", annID, overrideWith([](ContactOverride& o) { o.customTime = SendTime{18, 5}; }),
         QStringLiteral("Monday, Mar 9, 6:05\u202FPM")},
        {"a time that cannot be", annID, overrideWith([](ContactOverride& o) { o.customTime = SendTime{25, 0}; }),
         QStringLiteral("On")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces only its own id's override. Ann's "off" from the first case lasts
        // until the "next text" case clears it, which is why every Ann case sets its own override.
        store->setOverride(c.id, c.override);
        EXPECT_EQ(model(c.id).statusText(person(c.id)), c.status);
    }
    // The default-segment title shows the default send time that a new custom time starts from.
    EXPECT_EQ(model().defaultTimeTitle(), QStringLiteral("Default (9:00\u202FAM)"));
}

TEST_F(ContactDetailModelTest, TheDateLineGivesTheAgeOfTheComingBirthday)
{
    struct Case {
        DateComponents birthday;
        const char* line;
    };
    // Ages are counted for the coming birthday. Four days ahead gives the age reached this year,
    // 36. Today still counts as coming, also 36. Yesterday has passed, so the next birthday falls
    // a year later, at 37. Without a year, or with year 1, no age is shown.
    const Case cases[] = {
        {monthDay(3, 9, 1990), "March 9 \u00B7 turns 36"},
        {monthDay(3, 5, 1990), "March 5 \u00B7 turns 36"}, // the birthday is today
        {monthDay(3, 4, 1990), "March 4 \u00B7 turns 37"}, // it was yesterday
        {monthDay(3, 9), "March 9"},
        {monthDay(3, 9, 1), "March 9"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh id for each case makes addPerson add a new person instead of clashing with the
        // previous one.
        const QString id = QStringLiteral("p%1").arg(++n);
        addPerson(rawContact(id, QStringLiteral("Pat Doe"), c.birthday));
        EXPECT_EQ(model(id).dateLine(person(id)), QString::fromUtf8(c.line));
    }
}

TEST_F(ContactDetailModelTest, ThePreviewIsTheNextBirthdaysTextAndAnEmptyOneCannotBeSent)
{
    ContactDetailModel page = model();
    // The default wording fills {first} with the nickname when there is one, so Ann appears as
    // Annie.
    EXPECT_EQ(page.previewText(person()), QStringLiteral("Happy birthday, Annie! \U0001F389 Hope you have an amazing day!"));

    page.useCustomMessage(true);
    // {age} becomes the ordinal age of the coming birthday, here 36th.
    page.setCustomMessage(QStringLiteral("{first}, {age} already"));
    EXPECT_EQ(page.previewText(person()), QStringLiteral("Annie, 36th already"));
    // The confirmation title uses the full name, not the nickname, and needs no page.
    EXPECT_EQ(ContactDetailModel::confirmTitle(person()), QStringLiteral("Text Ann Lee now?"));
    EXPECT_EQ(page.sendNowText(person()), QStringLiteral("Annie, 36th already"));
    EXPECT_TRUE(page.canSendNow(person()));

    // A message of only spaces renders as empty. Send-now is still offered, but it cannot be sent,
    // and sendNow neither calls the sender nor sets a result.
    page.setCustomMessage(QStringLiteral("  "));
    EXPECT_EQ(page.previewText(person()), QString());
    EXPECT_TRUE(page.offersSendNow(person()));
    EXPECT_FALSE(page.canSendNow(person()));
    page.sendNow();
    EXPECT_TRUE(sent.isEmpty()) << "an empty text would count as today's text everywhere";
    EXPECT_FALSE(page.sendResult());
}

TEST_F(ContactDetailModelTest, SendNowTellsHowItWent)
{
    struct Case {
        QString id;
        std::optional<QString> error;
        bool sends;
        std::optional<QString> result;
    };
    const Case cases[] = {
        {annID, std::nullopt, true, QStringLiteral("Kept on this computer — no phone is chosen, so it wasn't sent.")},
        {annID, QStringLiteral("Messages is not running."), true, QStringLiteral("Couldn't send: Messages is not running.")},
        {QStringLiteral("bo"), std::nullopt, false, std::nullopt}, // no number: nothing offered, nothing sent
    };
    for (const Case& c : cases) {
        // A case with no expected result gets its own trace label, so every case is still named in
        // failures.
        SCOPED_TRACE(c.result.value_or(QStringLiteral("no phone")).toStdString());
        // sent and sendError are reset before each case so counts and errors do not carry over
        // between cases.
        sent.clear();
        sendError = c.error;
        ContactDetailModel page = model(c.id);
        EXPECT_EQ(page.offersSendNow(person(c.id)), c.sends);
        // sendNow returns a future even when nothing is sent, as in Bo's case, so it is always
        // awaited before the checks run.
        ASSERT_TRUE(waitFor(page.sendNow()));
        EXPECT_EQ(sent.size(), c.sends ? 1 : 0);
        // A handed-over outcome and a failure each produce their own sentence. The failure
        // sentence carries the error text after "Couldn't send: ".
        EXPECT_EQ(page.sendResult(), c.result);
    }
}

TEST_F(ContactDetailModelTest, TheConfirmationWarnsWhenTodaysTextWentOutAndFromWhere)
{
    ContactDetailModel page = model();
    // With no marker and no recorded send for today, there is nothing to warn about.
    EXPECT_EQ(page.sendNowWarning(person()), std::nullopt);

    // Another computer's marker for Ann's number today.
    kvs.setNumber(sentMarkerKey(mobileNumber, QStringLiteral("2026-03-05")),
                  double(utc(2026, 3, 5, 9, 0).toSecsSinceEpoch()));
    // The marker is keyed by Ann's mobile number and today's day and holds a 9:00 UTC timestamp.
    // The warning reports it as coming from another computer at that time.
    std::optional<QString> warning = page.sendNowWarning(person());
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->startsWith("Today's text to Annie already went out from another of your computers at 9:00"))
        << warning->toStdString();

    // Once a send is recorded on this computer at 9:30, the warning names this computer and the
    // later time instead.
    store->recordSend(AppStore::DueText{person(), mobileNumber, QStringLiteral("Hi"), std::nullopt}, true,
                      std::nullopt, utc(2026, 3, 5, 9, 30));
    warning = page.sendNowWarning(person());
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->contains("from this computer at 9:30")) << warning->toStdString();
}

TEST_F(ContactDetailModelTest, OnlyABirthdayKeptInTheAppCanBeChangedOrRemoved)
{
    addPerson(rawContact(QStringLiteral("cy"), QStringLiteral("Cy Moss"), std::nullopt));
    // Cy has no birthday on the card. Keeping one in the app and rebuilding puts Cy on the list as
    // a local birthday.
    QMap<QString, LocalBirthday> kept{{QStringLiteral("cy"), LocalBirthday{6, 2, std::nullopt}}};
    store->setLocalBirthdays(kept);
    store->rebuildContacts();

    ContactDetailModel card = model();
    // Ann's birthday comes from her card, so the page offers no way to change it.
    EXPECT_FALSE(card.canChangeBirthday(person()));
    ContactDetailModel local = model(QStringLiteral("cy"));
    ASSERT_TRUE(local.person());
    EXPECT_TRUE(local.canChangeBirthday(person(QStringLiteral("cy"))));
    EXPECT_TRUE(local.canRemoveBirthday(person(QStringLiteral("cy"))));
    // The entry sheet starts from the birthday the app keeps for this person.
    EXPECT_EQ(ContactDetailModel::sheetStart(person(QStringLiteral("cy"))), (LocalBirthday{6, 2, std::nullopt}));

    const int pushesBefore = pushes;
    const int hooksBefore = hookCalls;
    // Removing the only birthday takes Cy off the list and clears both the store and the state
    // file. The scheduler hook runs once but nothing is pushed, because local birthdays stay on
    // this device. Cy then shows up among the people missing a birthday.
    local.removeBirthday();
    EXPECT_FALSE(local.person()) << "without a birthday the person leaves the list";
    EXPECT_TRUE(store->localBirthdays().isEmpty());
    EXPECT_TRUE(readState().value(QStringLiteral("localBirthdays")).toObject().isEmpty());
    EXPECT_EQ(hookCalls, hooksBefore + 1);
    EXPECT_EQ(pushes, pushesBefore) << "birthdays kept in the app are not synced";
    ASSERT_EQ(store->missingBirthdays().size(), 1);
    EXPECT_EQ(store->missingBirthdays().first().id, QStringLiteral("cy"));
}

TEST_F(ContactDetailModelTest, AFamilyListBirthdayOfAContactIsChangedOnTheCardButNotRemoved)
{
    addPerson(rawContact(QStringLiteral("dee"), QStringLiteral("Dee Lee"), std::nullopt));
    // The family entry's number is written the way Ann's mobile is written.
    family.setEntries({FamilyEntry{QStringLiteral("f2"), QStringLiteral("Dee"), 8, 1, std::nullopt,
                                   QStringLiteral("+1 555 010 0001"), QStringLiteral("me"), true}});
    // Ann has that number but a card birthday; Dee gets the entry only once her number matches.
    QList<RawContact> all = store->rawContacts();
    // all.last() is Dee, who was appended, and all.first() is Ann. The test expects Dee's
    // differently formatted number to match the entry once Ann no longer has that number.
    all.last().phones = {mobile(QStringLiteral("(555) 010-0001"))};
    all.first().phones = {mobile(workNumber)};
    loadContacts(*store, all);
    ContactDetailModel page = model(QStringLiteral("dee"));
    ASSERT_TRUE(page.person());
    // Dee's birthday comes from the family entry rather than her card, so it counts as local. It
    // can be changed, but there is no kept birthday to remove.
    EXPECT_TRUE(page.person()->isLocalBirthday);
    EXPECT_TRUE(page.canChangeBirthday(*page.person()));
    EXPECT_FALSE(page.canRemoveBirthday(*page.person())) << "the app keeps nothing it could remove";
}

// --- The page itself ---------------------------------------------------------------------------------

class ContactDetailViewTest : public PersonScreensTest {
public:
    // The chat database sits under the test home's data directory and shares the fixture clock.
    // Sends are read back from its outbox.
    MessagesDatabase database{home.dataDir() + QStringLiteral("/Velmora/Messages/chat.db"), clock};
    MessagesScriptHost messages{database, consents};

    void SetUp() override
    {
        PersonScreensTest::SetUp();
        // Messages automation is marked as authorized so that sends reach the database.
        consents.setMessagesAutomationStatus(AutomationAuthorization::authorized);
        // Ann has two numbers and a full birthday. Cy has one number and no birthday. Eve has no
        // number and a birthday without a year.
        writeCard(QStringLiteral("ann.vcf"), annID, QStringLiteral("Ann"), QStringLiteral("Lee"),
                  {mobileNumber, workNumber}, QStringLiteral("1990-03-09"));
        writeCard(QStringLiteral("cy.vcf"), QStringLiteral("cy"), QStringLiteral("Cy"), QStringLiteral("Moss"), {workNumber});
        writeCard(QStringLiteral("eve.vcf"), QStringLiteral("eve"), QStringLiteral("Eve"), QStringLiteral("Stone"), {},
                  QStringLiteral("--11-30"));
        makeCardStore();
    }

    // Builds a page whose send-now goes through the real MessageSender chain into the script host.
    // It is sized and shown because the tests check which widgets are visible.
    std::unique_ptr<ContactDetailView> page(const QString& id = annID)
    {
        auto view = std::make_unique<ContactDetailView>(*store, id, [this](const BirthdayContact& person) {
            return MessageSender::sendNowAsync(person, *store, [this](const QString& text, const QString& handle) {
                return MessageSender::sendAsync(text, handle, messages);
            });
        });
        view->resize(640, 900);
        view->show();
        return view;
    }

    // Adds to the birthdays already kept rather than replacing them, then rebuilds so the contact
    // list shows the change.
    void keepLocally(const QString& id, const LocalBirthday& birthday)
    {
        QMap<QString, LocalBirthday> kept = store->localBirthdays();
        kept.insert(id, birthday);
        store->setLocalBirthdays(kept);
        store->rebuildContacts();
    }
};

TEST_F(ContactDetailViewTest, EditingTheMessageKeepsTheCursorWhileTheStoreEchoesIt)
{
    auto view = page();
    QTest::mouseClick(named<QPushButton>(view.get(), QStringLiteral("customMessage")), Qt::LeftButton);
    auto* editor = named<QPlainTextEdit>(view.get(), QStringLiteral("messageEditor"));
    ASSERT_TRUE(editor->isVisible());
    editor->setFocus();
    // Selecting all first means the typed text replaces the default wording instead of being added
    // to it.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Hi {first}!"));
    EXPECT_EQ(store->overrides().value(annID).customMessage, QStringLiteral("Hi {first}!")) << "written on every key";

    QTextCursor cursor = editor->textCursor();
    // Puts the cursor after "Hi". Typing " there" (6 characters) must leave it at 2 + 6 = 8, even
    // though every keystroke writes to the store and the store echoes the change back to the page.
    cursor.setPosition(2);
    editor->setTextCursor(cursor);
    QTest::keyClicks(editor, QStringLiteral(" there"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Hi there {first}!"));
    EXPECT_EQ(editor->textCursor().position(), 8) << "typing went on where the cursor was";
    EXPECT_EQ(store->overrides().value(annID).customMessage, QStringLiteral("Hi there {first}!"));
    // The card has no nickname, so {first} is filled with "Ann".
    EXPECT_EQ(named<MessageBubble>(view.get(), QStringLiteral("preview"))->text(), QStringLiteral("Hi there Ann!"));

    // An unrelated change of the store leaves the editor alone too.
    store->announceChange();
    EXPECT_EQ(editor->textCursor().position(), 8);
}

// The person's own time on their birthday, on the page pushed over the list: a half-typed time is never
// stored, Escape cancels it (a second Escape leaves the page), and Return stores the time typed, once.
TEST_F(ContactDetailViewTest, AHalfTypedTimeIsNotWrittenUntilEditingEndsAndEscapeCancelsIt)
{
    NavigationStack stack(new QWidget);
    stack.resize(640, 900);
    auto owned = page();
    // The page is released from the unique_ptr so the stack alone holds it once pushed.
    ContactDetailView* view = owned.release();
    stack.push(view);
    stack.show();
    stack.activateWindow();
    // Keys are sent only after the window is active, so Escape and Return reach the focused field.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&stack));
    QTest::mouseClick(named<QPushButton>(view, QStringLiteral("customTime")), Qt::LeftButton);
    // Choosing the custom segment stores the 9:00 default at once.
    EXPECT_EQ(store->overrides().value(annID).customTime, (SendTime{9, 0}));
    auto* sendAt = named<TimeField>(view, QStringLiteral("sendAt"));
    ASSERT_TRUE(sendAt->isVisible());
    sendAt->setFocus();
    const int hooksBefore = hookCalls;

    auto* edit = sendAt->findChild<QLineEdit*>();
    // Selecting the hour digit and typing "1" changes only the field's text. The store keeps 9:00
    // until the edit ends.
    edit->setSelection(0, 1);
    QTest::keyClicks(sendAt, QStringLiteral("1"));
    EXPECT_EQ(edit->text(), QStringLiteral("1:00 AM"));
    EXPECT_EQ(store->overrides().value(annID).customTime, (SendTime{9, 0})) << "nothing while typing";
    QTest::keyClick(sendAt, Qt::Key_Escape);
    // The stack depth is 2, the root plus the page: the first Escape is taken by the field and
    // does not pop the page.
    EXPECT_EQ(stack.depth(), 2) << "the first Escape cancels the edit, not the page";
    EXPECT_EQ(edit->text(), QStringLiteral("9:00 AM"));
    EXPECT_EQ(store->overrides().value(annID).customTime, (SendTime{9, 0}));
    EXPECT_EQ(hookCalls, hooksBefore);

    QTest::keyClick(sendAt, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(sendAt, QStringLiteral("10:30 AM"));
    EXPECT_EQ(store->overrides().value(annID).customTime, (SendTime{9, 0}));
    // Return ends the edit. Only then is 10:30 stored, with a single hook call.
    QTest::keyClick(sendAt, Qt::Key_Return);
    EXPECT_EQ(store->overrides().value(annID).customTime, (SendTime{10, 30}));
    EXPECT_EQ(hookCalls, hooksBefore + 1);

    // Half-typed, then Escape twice: back on the list with the time as it was.
    QTest::keyClick(sendAt, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(sendAt, QStringLiteral("8"));
    QTest::keyClick(sendAt, Qt::Key_Escape);
    QTest::keyClick(sendAt, Qt::Key_Escape);
    // The first Escape drops the half-typed 8 and the second pops the page, so 10:30 stays stored
    // and no further hook call happens.
    EXPECT_EQ(stack.depth(), 1);
    EXPECT_EQ(store->overrides().value(annID).customTime, (SendTime{10, 30}));
    EXPECT_EQ(hookCalls, hooksBefore + 1);
}

TEST_F(ContactDetailViewTest, ClickingTheChosenSegmentAgainKeepsTheOwnTimeAndMessage)
{
    store->setOverride(annID, overrideWith([](ContactOverride& o) {
        o.customTime = SendTime{18, 45};
        o.customMessage = QStringLiteral("Ann, dinner is on me Friday");
    }));
    auto view = page();
    const int hooksBefore = hookCalls;
    // Both segments are already chosen by the override. Clicking them again must keep them checked
    // without writing anything.
    for (const char* segment : {"customTime", "customMessage"}) {
        SCOPED_TRACE(segment);
        QTest::mouseClick(named<QPushButton>(view.get(), QString::fromLatin1(segment)), Qt::LeftButton);
        EXPECT_TRUE(named<QPushButton>(view.get(), QString::fromLatin1(segment))->isChecked());
    }
    EXPECT_EQ(store->overrides().value(annID).customTime, (SendTime{18, 45}));
    EXPECT_EQ(store->overrides().value(annID).customMessage, QStringLiteral("Ann, dinner is on me Friday"));
    EXPECT_EQ(hookCalls, hooksBefore) << "nothing was written";
    EXPECT_EQ(named<QPlainTextEdit>(view.get(), QStringLiteral("messageEditor"))->toPlainText(),
              QStringLiteral("Ann, dinner is on me Friday"));

    // Choosing the other segment still writes.
    QTest::mouseClick(named<QPushButton>(view.get(), QStringLiteral("defaultMessage")), Qt::LeftButton);
    // Picking the default message is a real change, so the custom message is dropped.
    EXPECT_FALSE(store->overrides().value(annID).customMessage.has_value());
}

// On Dee's birthday, after the send time, with her own message emptied to hold her text back: typing a new
// message sends nothing until the edit ends, then the whole message once.
TEST_F(ContactDetailViewTest, OnTheBirthdayAHalfWrittenMessageIsNeverSent)
{
    // Dee's card birthday falls on the fixture's day, so her text is due today.
    writeCard(QStringLiteral("dee.vcf"), QStringLiteral("dee"), QStringLiteral("Dee"), QStringLiteral("Lane"),
              {mobileNumber}, QStringLiteral("1991-03-05"));
    refresh();
    // An empty custom message holds her text back while still counting as a custom message.
    store->setOverride(QStringLiteral("dee"), overrideWith([](ContactOverride& o) { o.customMessage = QString(); }));
    finishSetup(*store);
    WakeObserver wake;
    MacScheduler::Dependencies deps;
    deps.store = store.get();
    deps.clock = &clock;
    deps.wake = &wake;
    deps.send = [this](const QString& text, const QString& phone) { return MessageSender::sendAsync(text, phone, messages); };
    MacScheduler scheduler(std::move(deps));
    scheduler.start();
    // Reads the chat database's outbox texts, treating an unreadable outbox as empty. It first
    // waits for any scheduler pass to finish, so an in-flight send is counted.
    const auto outbox = [this, &scheduler] {
        // Any pass a write started (at once, as the write ends) runs to its end first.
        EXPECT_TRUE(waitUntil([&] { return !scheduler.isSending(); }));
        QStringList texts;
        for (const MessagesDatabase::Row& row : messages.database().outbox().value_or(QList<MessagesDatabase::Row>{}))
            texts.append(row.text);
        return texts;
    };
    ASSERT_TRUE(outbox().isEmpty()) << "an empty message holds the text back";

    auto view = page(QStringLiteral("dee"));
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    auto* editor = named<QPlainTextEdit>(view.get(), QStringLiteral("messageEditor"));
    ASSERT_TRUE(editor->isVisible());
    editor->setFocus();
    const QString message = QStringLiteral("Happy birthday, Dee!");
    // Types one key at a time and checks the store after each one. The stored message must stay
    // empty until the edit ends.
    for (const QChar key : message) {
        QTest::keyClicks(editor, QString(key));
        EXPECT_EQ(store->overrides().value(QStringLiteral("dee")).customMessage, QString()) << "held";
    }
    EXPECT_TRUE(outbox().isEmpty()) << "nothing went out while typing";
    EXPECT_EQ(named<MessageBubble>(view.get(), QStringLiteral("preview"))->text(), message)
        << "the preview follows the typing";

    // Moving focus to the note ends the message edit. That writes the whole message, and the
    // scheduler then sends it.
    named<QPlainTextEdit>(view.get(), QStringLiteral("note"))->setFocus(); // the edit ends
    EXPECT_EQ(store->overrides().value(QStringLiteral("dee")).customMessage, message);
    EXPECT_TRUE(waitUntil([&] { return !outbox().isEmpty(); }));
    EXPECT_EQ(outbox(), QStringList{message});
    // Typing in the note writes to the store again, but the text already sent today must not go
    // out a second time.
    QTest::keyClicks(named<QPlainTextEdit>(view.get(), QStringLiteral("note")), QStringLiteral("x"));
    EXPECT_EQ(outbox(), QStringList{message}) << "once";
}

TEST_F(ContactDetailViewTest, TheToggleAndTheNumberPickerWriteAndTheSectionsFollow)
{
    auto view = page();
    auto* toggle = named<QCheckBox>(view.get(), QStringLiteral("sendToggle"));
    auto* phones = named<QComboBox>(view.get(), QStringLiteral("sendTo"));
    ASSERT_TRUE(phones->isVisible());
    // Index 1 of the picker holds the work number from the card.
    EXPECT_EQ(phones->itemText(1), QStringLiteral("+1 555 010 0002 (mobile)"));
    // The custom message is chosen first so the test can see the toggle hide the editor without
    // dropping the message.
    QTest::mouseClick(named<QPushButton>(view.get(), QStringLiteral("customMessage")), Qt::LeftButton);

    toggle->click();
    EXPECT_EQ(store->overrides().value(annID).enabled, std::optional<bool>(false));
    EXPECT_FALSE(named<QPlainTextEdit>(view.get(), QStringLiteral("messageEditor"))->isVisible());
    EXPECT_TRUE(showsText(view.get(), QStringLiteral("Off for Ann")));
    EXPECT_TRUE(store->overrides().value(annID).customMessage.has_value()) << "hidden, not dropped";
    toggle->click();
    EXPECT_TRUE(named<QPlainTextEdit>(view.get(), QStringLiteral("messageEditor"))->isVisible());

    phones->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt sends only for user picks, so the signal
    // is emitted by hand to reach the page's handler.
    emit phones->activated(1);
    EXPECT_EQ(store->overrides().value(annID).phoneNumber, workNumber);

    // No number: the warning instead of the picker, and no way to send.
    auto without = page(QStringLiteral("eve"));
    EXPECT_FALSE(named<QComboBox>(without.get(), QStringLiteral("sendTo"))->isVisible());
    EXPECT_TRUE(showsText(without.get(), QStringLiteral("This contact has no phone number. Add one to their card in your address book.")));
    EXPECT_TRUE(showsText(without.get(), QStringLiteral("Needs a phone number")));
    EXPECT_EQ(anyButton(without.get(), QStringLiteral("Send this text now")), nullptr);
}

TEST_F(ContactDetailViewTest, SendThisTextNowAsksThenSendsThroughMessagesAndRecordsIt)
{
    auto view = page();
    QTest::mouseClick(anyButton(view.get(), QStringLiteral("Send this text now")), Qt::LeftButton);
    auto* confirmation = view->findChild<QDialog*>(QStringLiteral("sendConfirmation"));
    ASSERT_NE(confirmation, nullptr);
    EXPECT_TRUE(showsText(confirmation, QStringLiteral("Text Ann Lee now?")));
    EXPECT_TRUE(showsText(confirmation, QStringLiteral("Happy birthday, Ann! \U0001F389 Hope you have an amazing day!")));
    QTest::mouseClick(button(confirmation, QStringLiteral("Send")), Qt::LeftButton);
    // The result line appears only after the asynchronous send settles, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return showsText(view.get(), QStringLiteral("Kept on this computer — no phone is chosen, so it wasn't sent.")); }));

    const auto outbox = database.outbox();
    ASSERT_TRUE(outbox.has_value());
    ASSERT_EQ(outbox->size(), 1);
    // The text goes to Ann's first card number, and the sent log records it under the person and
    // the day.
    EXPECT_EQ(outbox->first().handle, mobileNumber);
    ASSERT_FALSE(store->sentLog().isEmpty());
    EXPECT_EQ(store->sentLog().first().key, QStringLiteral("ann|2026-03-05"));
    EXPECT_TRUE(showsText(view.get(), QStringLiteral("Kept on this computer — no phone is chosen, so it wasn't sent.")));
}

// A text can't be called back: Return on the confirmation cancels, as it does on the other confirmations.
TEST_F(ContactDetailViewTest, ReturnOnTheSendConfirmationCancelsAndSendsNothing)
{
    auto view = page();
    view->show();
    QTest::mouseClick(anyButton(view.get(), QStringLiteral("Send this text now")), Qt::LeftButton);
    // A QPointer is used because the dialog may be deleted once it closes, and the wait below has
    // to handle both deleted and hidden.
    QPointer<QDialog> confirmation = view->findChild<QDialog*>(QStringLiteral("sendConfirmation"));
    ASSERT_FALSE(confirmation.isNull());
    // Cancel is the default button, so Return dismisses the dialog and nothing reaches the log or
    // the outbox.
    EXPECT_FALSE(button(confirmation, QStringLiteral("Send"))->isDefault());
    EXPECT_TRUE(button(confirmation, QStringLiteral("Cancel"))->isDefault());
    QTest::keyClick(confirmation, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return confirmation.isNull() || !confirmation->isVisible(); }));
    EXPECT_TRUE(store->sentLog().isEmpty());
    const auto outbox = database.outbox();
    ASSERT_TRUE(outbox.has_value());
    EXPECT_TRUE(outbox->isEmpty());
}

TEST_F(ContactDetailViewTest, ABirthdayKeptInTheAppIsWrittenToTheCardOrTheFailureShown)
{
    keepLocally(QStringLiteral("cy"), LocalBirthday{6, 2, std::nullopt});
    auto view = page(QStringLiteral("cy"));
    // Cy has one number, so there is nothing to pick and the picker stays hidden.
    EXPECT_EQ(named<QComboBox>(view.get(), QStringLiteral("sendTo"))->isVisible(), false) << "one number, no picker";
    QTest::mouseClick(anyButton(view.get(), QStringLiteral("Change birthday")), Qt::LeftButton);
    QPointer<BirthdayEntrySheet> sheet = view->findChild<BirthdayEntrySheet*>();
    ASSERT_FALSE(sheet.isNull());
    EXPECT_EQ(sheet->model().birthday(), (LocalBirthday{6, 2, std::nullopt}));
    // The expected card line -06-03 shows that month 6 is kept and the day moves from 2 to 3.
    named<QComboBox>(sheet, QStringLiteral("day"))->setCurrentIndex(2);
    QTest::mouseClick(button(sheet, QStringLiteral("Save")), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return sheet.isNull(); })) << "the sheet closes after a good save";
    EXPECT_TRUE(store->localBirthdays().isEmpty()) << "the card holds it now";
    EXPECT_TRUE(readCard(QStringLiteral("cy.vcf")).contains("-06-03\r\n")) << readCard(QStringLiteral("cy.vcf")).toStdString();
    EXPECT_TRUE(view->isVisible());
    // The page follows once the store has read the card back (a newer refresh may overtake the save's own).
    EXPECT_TRUE(waitUntil([&] { return !anyButton(view.get(), QStringLiteral("Change birthday")); }))
        << "a card birthday is changed in Contacts";

    // A card that cannot be written: the sheet stays with the reason and the app keeps the birthday.
    writeCard(QStringLiteral("dee.vcf"), QStringLiteral("dee"), QStringLiteral("Dee"), QStringLiteral("Lee"), {workNumber});
    refresh();
    keepLocally(QStringLiteral("dee"), LocalBirthday{1, 5, std::nullopt});
    auto other = page(QStringLiteral("dee"));
    // Deleting the card file makes the save fail. The sheet stays open, shows the failure label,
    // and the birthday stays kept in the app.
    QFile::remove(cardPath(QStringLiteral("dee.vcf")));
    QTest::mouseClick(anyButton(other.get(), QStringLiteral("Change birthday")), Qt::LeftButton);
    auto* failing = other->findChild<BirthdayEntrySheet*>();
    ASSERT_NE(failing, nullptr);
    QTest::mouseClick(button(failing, QStringLiteral("Save")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !failing->isSaving(); }));
    EXPECT_TRUE(failing->isVisible());
    const QLabel* failure = named<QLabel>(failing, QStringLiteral("failure"));
    ASSERT_TRUE(failure->isVisible());
    EXPECT_TRUE(failure->text().startsWith(QStringLiteral("Couldn't update the contact card ("))) << failure->text().toStdString();
}

TEST_F(ContactDetailViewTest, ThePageClosesWhenThePersonIsGone)
{
    keepLocally(QStringLiteral("cy"), LocalBirthday{6, 2, std::nullopt});
    NavigationStack stack(new QWidget);
    // This page is built without a send function. The QPointer shows whether the page has been
    // deleted.
    QPointer<ContactDetailView> view = new ContactDetailView(*store, QStringLiteral("cy"));
    stack.push(view);
    stack.show();
    QSignalSpy closed(view.data(), &ContactDetailView::closed);
    // Removing Cy's only birthday removes the person. The page emits closed once and the stack
    // pops back to its root.
    QTest::mouseClick(anyButton(view, QStringLiteral("Remove birthday")), Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(stack.depth(), 1);
    // Running deferred deletes shows that the page was removed with deleteLater.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.isNull());

    // Gone before the page was even pushed.
    stack.push(new ContactDetailView(*store, QStringLiteral("cy")));
    QCoreApplication::processEvents();
    EXPECT_EQ(stack.depth(), 1);
}

TEST_F(ContactDetailViewTest, TheBirthdayListOpensThePageAndBackLeavesIt)
{
    NavigationStack stack(new BirthdayListView(*store));
    stack.resize(720, 520);
    stack.show();
    // The list's factory builds a person page for an id, and the test pushes that page on the
    // stack itself.
    QWidget* opened = BirthdayListView::makePersonPage(*store, annID);
    ASSERT_NE(qobject_cast<ContactDetailView*>(opened), nullptr);
    // Only pushed pages get a Back button, and clicking it pops back to the root.
    EXPECT_FALSE(button(stack.root(), QStringLiteral("Back"))) << "a root has nowhere to go back to";
    stack.push(opened);
    QPushButton* back = button(opened, QStringLiteral("Back"));
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(stack.depth(), 1);
}

TEST_F(ContactDetailViewTest, Screenshot)
{
    // Every override field is filled so the saved picture shows the custom time, the custom
    // message with its placeholders, and a note spanning two lines.
    store->setOverride(annID, overrideWith([](ContactOverride& o) {
        o.customTime = SendTime{8, 30};
        o.customMessage = QStringLiteral("Happy {age} birthday, {first}! Dinner on me this week \U0001F382");
        o.note = QStringLiteral("Loves lemon cake.\nAsk about the new bike.");
    }));
    auto view = page();
    view->resize(700, 1180);
    saveInBothAppearances(view.get(), QStringLiteral("person-page"));
}

} // namespace
