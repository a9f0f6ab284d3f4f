/*
 * Tests AddToFamilyPresenter against a contact store that the fixture's load() fills, together
 * with the fixture's defaults and family list. The tests cover which contacts it offers, how
 * search narrows them, the add button's title and enabled state, and how addPicked runs the adds
 * for the ticked people. recordingAdd and finishAll work as a pair: the first keeps each add's
 * future open, and the second releases the held adds round by round. That lets a test see whether
 * the next add started before the previous one finished. The added and pending lists are the state
 * they share.
 */
#include "FamilyScreensFixture.h"

#include <QPromise>

namespace {

class AddToFamilyPresenterTest : public FamilyScreensTest {
public:
    // One captured call to the add callback, with its arguments in call order.
    struct Added {
        QString name;
        DateComponents birthday;
        QString phone;
        QString addedBy;
    };

    // Records each add and finishes it only when the test says so, so a test sees whether the next add
    // waited for it.
    AddToFamilyPresenter::Add recordingAdd()
    {
        // Captures this, so the returned callback must not outlive the test object that owns added
        // and pending.
        return [this](const QString& name, const DateComponents& birthday, const QString& phone, const QString& addedBy) {
            added.append(Added{name, birthday, phone, addedBy});
            // Held through a shared_ptr in pending so the promise outlives the lambda; a QPromise
            // destroyed before finish would end its future early.
            auto promise = std::make_shared<QPromise<void>>();
            // Without start() the future would not count as running, so the presenter could not be
            // seen waiting on it.
            promise->start();
            pending.append(promise);
            // The presenter gets a future that stays unfinished until finishAll releases it.
            return promise->future();
        };
    }

    // Finishes the adds one by one as they come.
    void finishAll(const QFuture<void>& run)
    {
        // Capped at 20 rounds so a run that never finishes fails the caller's isFinished assertion
        // instead of hanging the test.
        for (int i = 0; i < 20 && !run.isFinished(); ++i) {
            QCoreApplication::processEvents();
            // Swapping pending out before finishing means any add a finish sets off lands in the
            // fresh list, to be released next round, not in the list being walked.
            const auto finishing = std::exchange(pending, {});
            for (const auto& promise : finishing)
                promise->finish();
            // Lets queued continuations run before isFinished is tested again.
            QCoreApplication::processEvents();
        }
    }

    // Keeps the candidates' order, so the comparisons check order as well as membership.
    static QStringList namesOf(const QList<BirthdayContact>& people)
    {
        QStringList names;
        for (const BirthdayContact& person : people)
            names.append(person.fullName);
        return names;
    }

    QList<Added> added;
    // Promises of adds still held open, filled by recordingAdd and emptied by finishAll.
    QList<std::shared_ptr<QPromise<void>>> pending;
};

TEST_F(AddToFamilyPresenterTest, OffersOwnPeopleNotOnTheList)
{
    // Entry e1 holds the digits of Same Number's formatted number, e2 reaches "matched" through a
    // dashed form of its phone, and e4 has no phone at all.
    load({
             rawContact(QStringLiteral("same"), QStringLiteral("Same Number"), monthDay(4, 1), {mobile(QStringLiteral("+44 (20) 7946-0001"))}),
             rawContact(QStringLiteral("nophone"), QStringLiteral("No Phone"), monthDay(4, 2), {}),
             rawContact(QStringLiteral("nobday"), QStringLiteral("No Birthday"), std::nullopt, {mobile(QStringLiteral("5554000003"))}),
             rawContact(QStringLiteral("matched"), QStringLiteral("Matched Uncle"), std::nullopt, {mobile(QStringLiteral("5554000004"))}),
             rawContact(QStringLiteral("digitless"), QStringLiteral("Digitless"), monthDay(4, 5), {mobile(QStringLiteral("call me"))}),
             rawContact(QStringLiteral("zed"), QStringLiteral("zed Young"), monthDay(4, 6), {mobile(QStringLiteral("5554000006"))}),
             rawContact(QStringLiteral("amy"), QStringLiteral("Amy Old"), monthDay(12, 6), {mobile(QStringLiteral("5554000007"))}),
         },
         {
             // The same number as "same", written as bare digits with its country code.
             familyEntry(QStringLiteral("e1"), QStringLiteral("S"), 4, 1, QStringLiteral("442079460001")),
             familyEntry(QStringLiteral("e2"), QStringLiteral("Uncle"), 8, 8, QStringLiteral("555-400-0004")),
             familyEntry(QStringLiteral("e3"), QStringLiteral("Unmatched"), 9, 9, QStringLiteral("5559999999")),
             familyEntry(QStringLiteral("e4"), QStringLiteral("No phone entry"), 9, 10),
         });
    // Precondition: the store must count "matched" as family, or its drop from the list below
    // would prove nothing.
    ASSERT_TRUE(store->familyIDs().contains(QStringLiteral("matched")));
    AddToFamilyPresenter p(*store, defaults);
    // Only the people of the store count; family people, the phoneless and listed numbers drop out.
    EXPECT_EQ(namesOf(p.candidates(family.entries(), QString())),
              (QStringList{QStringLiteral("Amy Old"), QStringLiteral("zed Young")}));
    // Without an entry lacking a phone, a contact whose number has no digits is offered.
    EXPECT_EQ(namesOf(p.candidates(family.entries().mid(0, 3), QString())),
              (QStringList{QStringLiteral("Amy Old"), QStringLiteral("Digitless"), QStringLiteral("zed Young")}));
}

TEST_F(AddToFamilyPresenterTest, SearchLooksAtTheFullNameOnly)
{
    RawContact nick = rawContact(QStringLiteral("nick"), QStringLiteral("Robert Brown"), monthDay(5, 3),
                                 {mobile(QStringLiteral("5556000003"))});
    // The nickname contains "ann", yet Robert Brown is not expected among the "ann" results.
    nick.nickname = QStringLiteral("Annie");
    load({rawContact(QStringLiteral("jo"), QStringLiteral("Joanne Smith"), monthDay(5, 1), {mobile(QStringLiteral("5556000001"))}),
          rawContact(QStringLiteral("anna"), QStringLiteral("ANNA LEE"), monthDay(5, 2), {mobile(QStringLiteral("5556000002"))}),
          nick,
          rawContact(QStringLiteral("num"), QStringLiteral("Number Person"), monthDay(5, 4), {mobile(QStringLiteral("5552660000"))})});
    AddToFamilyPresenter p(*store, defaults);
    // "ann" matches ANNA LEE regardless of case and Joanne inside the word.
    EXPECT_EQ(namesOf(p.candidates({}, QStringLiteral("ann"))),
              (QStringList{QStringLiteral("ANNA LEE"), QStringLiteral("Joanne Smith")}));
    // "266" is in Number Person's phone, so the empty result shows phones are not searched.
    EXPECT_TRUE(p.candidates({}, QStringLiteral("266")).isEmpty());
    EXPECT_EQ(p.birthdayText(p.candidates({}, QStringLiteral("Joanne")).first()), QStringLiteral("May 1"));
}

TEST_F(AddToFamilyPresenterTest, ButtonCountsEveryTickedPerson)
{
    load({rawContact(QStringLiteral("a"), QStringLiteral("Ann"), monthDay(5, 1), {mobile(QStringLiteral("5557000001"))}),
          rawContact(QStringLiteral("b"), QStringLiteral("Bea"), monthDay(5, 2), {mobile(QStringLiteral("5557000002"))})});
    AddToFamilyPresenter p(*store, defaults);
    EXPECT_EQ(p.addButtonTitle(), QStringLiteral("Add")) << "never \"Add 0\" on the disabled button";
    // The argument says whether an add is already running.
    EXPECT_FALSE(p.canAdd(false));
    p.toggle(QStringLiteral("a"));
    p.toggle(QStringLiteral("b"));
    EXPECT_EQ(p.addButtonTitle(), QStringLiteral("Add 2"));
    EXPECT_TRUE(p.canAdd(false));
    // Even with people ticked, a running add keeps the button off.
    EXPECT_FALSE(p.canAdd(true)); // while an add runs
    // A second toggle unticks the person.
    p.toggle(QStringLiteral("a"));
    EXPECT_FALSE(p.isPicked(QStringLiteral("a")));
    EXPECT_EQ(p.addButtonTitle(), QStringLiteral("Add 1"));
}

// Ticked Zoe, Adam, Mia with birthdays coming Mia, Zoe, Adam: added in that order, each add finishing
// before the next starts, also the one the search hides; a person the store dropped is left out.
TEST_F(AddToFamilyPresenterTest, AddsInTheStoresOrderOneAfterAnother)
{
    // Zoe's home number is listed before her mobile, and her birthday carries a year.
    RawContact zoe = rawContact(QStringLiteral("zoe"), QStringLiteral("Zoe Park"), monthDay(4, 1, 1990),
                                {{QStringLiteral("home"), QStringLiteral("555 800 0001")}, mobile(QStringLiteral("(555) 800-0002"))});
    RawContact adam = rawContact(QStringLiteral("adam"), QStringLiteral("Adam Ray"), monthDay(12, 1),
                                 {mobile(QStringLiteral("5558000003")), {QStringLiteral("work"), QStringLiteral("5558000004")}});
    RawContact mia = rawContact(QStringLiteral("mia"), QStringLiteral("Mia Stone"), monthDay(3, 10),
                                {mobile(QStringLiteral("5558000005"))});
    RawContact gone = rawContact(QStringLiteral("gone"), QStringLiteral("Gone Soon"), monthDay(3, 20),
                                 {mobile(QStringLiteral("5558000006"))});
    load({zoe, adam, mia, gone});
    // Adam's own phone setting names a number no longer on his card: his preferred phone is used.
    ContactOverride stale;
    stale.phoneNumber = QStringLiteral("5550000000");
    store->setOverride(QStringLiteral("adam"), stale);

    AddToFamilyPresenter p(*store, defaults);
    for (const char* id : {"zoe", "adam", "mia", "gone"})
        p.toggle(QString::fromLatin1(id));
    EXPECT_EQ(p.candidates({}, QStringLiteral("zoe")).size(), 1); // the others are hidden, still ticked
    // Reloading without Gone leaves it ticked in the presenter but absent from the store.
    load({zoe, adam, mia});

    const QFuture<void> run = p.addPicked(recordingAdd(), store.get());
    QCoreApplication::processEvents();
    // After one event round only Mia's add exists, because her future is still held open.
    ASSERT_EQ(added.size(), 1); // the next waits for this one
    EXPECT_EQ(added[0].name, QStringLiteral("Mia Stone"));
    // Set after Mia's add and before Zoe's, so only later adds can pick it up.
    defaults.setString(QStringLiteral("family.myName"), QStringLiteral("Ann")); // read again for each add
    finishAll(run);
    ASSERT_TRUE(run.isFinished());
    ASSERT_EQ(added.size(), 3);
    EXPECT_EQ(added[1].name, QStringLiteral("Zoe Park"));
    // The mobile number wins over the home one listed before it.
    EXPECT_EQ(added[1].phone, QStringLiteral("(555) 800-0002"));
    // The birth year passes through to the add.
    EXPECT_EQ(added[1].birthday, monthDay(4, 1, 1990));
    EXPECT_EQ(added[1].addedBy, QStringLiteral("Ann"));
    EXPECT_EQ(added[2].name, QStringLiteral("Adam Ray"));
    // The stale override is ignored and the mobile is used rather than the work number.
    EXPECT_EQ(added[2].phone, QStringLiteral("5558000003"));
    EXPECT_EQ(added[0].addedBy, QString()); // no name stored yet
}

TEST_F(AddToFamilyPresenterTest, AFailedAddGoesOnWithTheNext)
{
    load({rawContact(QStringLiteral("a"), QStringLiteral("Ann"), monthDay(5, 1), {mobile(QStringLiteral("5557000001"))}),
          rawContact(QStringLiteral("b"), QStringLiteral("Bea"), monthDay(5, 2), {mobile(QStringLiteral("5557000002"))})});
    AddToFamilyPresenter p(*store, defaults);
    p.toggle(QStringLiteral("a"));
    p.toggle(QStringLiteral("b"));
    QStringList names;
    // Each add returns a future that is already cancelled and finished, standing in for a failed
    // add.
    const QFuture<void> run = p.addPicked(
        [&](const QString& name, const DateComponents&, const QString&, const QString&) {
            names.append(name);
            // A local promise is fine here because it is finished before the function returns.
            QPromise<void> cancelled;
            cancelled.start();
            QFuture<void> future = cancelled.future();
            future.cancel();
            cancelled.finish();
            return future;
        },
        store.get());
    ASSERT_TRUE(waitFor(run));
    // Bea is still added after Ann's add failed, in birthday order, May 1 then May 2.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Ann"), QStringLiteral("Bea")}));
}

} // namespace
