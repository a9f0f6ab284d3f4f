/*
 * Tests the screen that sorts contacts with phones into family, friends and work, at three levels.
 * First the presenter on its own: the queue order, how far a drag must go to file, keys whose
 * filing waits for the card's fling, undo, and a store that cannot be written. Then the card
 * widgets driven with the mouse and keys, and the layout and contrast at the smallest and default
 * window sizes. Last, that filings made through the shared circles land as group cards in the
 * contacts folder, and that the review list can move people between groups.
 */
#include "screens/holidays/GroupsReviewView.h"
#include "screens/holidays/SortCardStack.h"
#include "screens/holidays/SortPeoplePresenter.h"
#include "screens/holidays/SortPeopleView.h"

#include "screens/holidays/HolidaysView.h"

#include "HolidayScreensFixture.h"
#include "support/InMainWindow.h"
#include "support/LayoutCheck.h"
#include "support/Screenshots.h"

#include <QDirIterator>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <functional>

namespace {

class SortPeopleTest : public HolidayScreensTest {
public:
    // Three people with phones and no birthdays, so the queue runs Ann, Bo, Cy by name.
    void loadThree() { loadContacts(*store, {person("1", "Ann Lee"), person("2", "Bo Park"), person("3", "Cy Ode")}); }
    // Reads the "name" label of the front card; there must be a front card, or this dereferences
    // null.
    static QString frontName(const SortCardStack* cards) { return cards->frontCard()->findChild<QLabel*>("name")->text(); }
    // Presses the front card and moves the pointer by the offset in two steps; answers where it is now.
    static QPoint pressAndMove(SortCardStack* cards, QPoint by)
    {
        const QPoint start(cards->width() / 2, 120);
        QTest::mousePress(cards, Qt::LeftButton, {}, start);
        QTest::mouseMove(cards, start + by / 2);
        QTest::mouseMove(cards, start + by);
        return start + by;
    }
    QStringList names(const QList<RawContact>& contacts)
    {
        QStringList result;
        for (const RawContact& contact : contacts)
            result.append(contact.fullName);
        return result;
    }
};

// The two people with birthdays lead. "Bert" before "carl" shows case is ignored. "anna" is
// already filed and "Aaron" has no phone, so neither is queued.
TEST_F(SortPeopleTest, QueueHasBirthdaysFirstThenNamesWithCaseIgnoredAndNeedsAPhone)
{
    loadContacts(*store, {person("1", "carl"), rawContact("2", "Zed Moe", monthDay(2, 29)), person("3", "Bert"),
                          person("4", "anna"), rawContact("5", "Abe Fox", monthDay(5, 1)), person("6", "Aaron", false)});
    file("4", PersonGroup::family);
    SortPeoplePresenter presenter(*circles, *store);
    EXPECT_EQ(names(presenter.queue()), (QStringList{"Abe Fox", "Zed Moe", "Bert", "carl"}));
    EXPECT_EQ(presenter.countLine(), "4 left");
}

// `files` is what letting go at this translation files; `hint` is the group shown while the card
// sits there.
struct DragCase {
    const char* name;
    QSizeF translation;
    std::optional<SortChoice> files;
    std::optional<SortChoice> hint;
};

class DragTest : public ::testing::TestWithParam<DragCase> {
};

// The longer side of the translation picks the direction, and it has to pass the threshold. For
// example, (50, -70) is mostly up, so friends, and (70, -65) is mostly right, so family. At (40,
// 40) neither side is far enough. At (70, 70) the sides are equal: nothing is filed on release,
// yet the hint shows skip.
TEST_P(DragTest, DragFilesByItsLongerSideBeyondSixtyPoints)
{
    EXPECT_EQ(SortPeoplePresenter::dragChoice(GetParam().translation), GetParam().files);
    EXPECT_EQ(SortPeoplePresenter::dragHint(GetParam().translation), GetParam().hint);
}

INSTANTIATE_TEST_SUITE_P(
    Translations, DragTest,
    ::testing::Values(DragCase{"rightUpFriends", {50, -70}, SortChoice::friends, SortChoice::friends},
                      DragCase{"rightFamily", {70, -65}, SortChoice::family, SortChoice::family},
                      DragCase{"leftWork", {-70, 10}, SortChoice::work, SortChoice::work},
                      DragCase{"downSkip", {-65, 70}, SortChoice::skip, SortChoice::skip},
                      DragCase{"short", {40, 40}, std::nullopt, std::nullopt},
                      DragCase{"diagonalDown", {70, 70}, std::nullopt, SortChoice::skip}),
    [](const auto& info) { return std::string(info.param.name); });

// A key flings the card 140 points its way and defers the filing until the fling ends. A second
// key before then targets the same person, so Ann is filed twice, ending in work. Once nobody is
// left, `keyPressed` returns false so the key can be handled elsewhere.
TEST_F(SortPeopleTest, KeysFileTheContactTakenAtThePressAfterTheFling)
{
    loadContacts(*store, {person("1", "Ann Lee"), person("2", "Bo Park")});
    SortPeoplePresenter presenter(*circles, *store);
    EXPECT_TRUE(presenter.keyPressed(SortChoice::family));
    EXPECT_EQ(presenter.drag(), QSizeF(140, 0));
    EXPECT_TRUE(presenter.keyPressed(SortChoice::work)); // before the first filing: the same person
    EXPECT_TRUE(presenter.history().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return presenter.history().size() == 2; }));
    EXPECT_EQ(names(presenter.history()), (QStringList{"Ann Lee", "Ann Lee"}));
    EXPECT_EQ(circles->assigned().value("1"), PersonGroup::work);
    EXPECT_EQ(presenter.drag(), QSizeF());
    EXPECT_EQ(names(presenter.queue()), QStringList{"Bo Park"});

    file("2", PersonGroup::friends);
    EXPECT_FALSE(presenter.keyPressed(SortChoice::family)) << "nothing left: the key goes elsewhere";
}

// The presenter is destroyed before the fling ends; its destruction still makes the waiting
// filing.
TEST_F(SortPeopleTest, KeyFilingStillHappensWhenTheScreenClosesFirst)
{
    loadContacts(*store, {person("1", "Ann Lee")});
    {
        SortPeoplePresenter presenter(*circles, *store);
        presenter.keyPressed(SortChoice::friends);
    }
    EXPECT_EQ(circles->assigned().value("1"), PersonGroup::friends);
}

// What happens to a key's filing that is still waiting for its fling when another action comes first.
struct KeyThenCase {
    const char* name;
    std::function<void(SortPeoplePresenter&)> action;
    // nullopt means Bo is never assigned.
    std::optional<PersonGroup> boGroup; // where Bo ends up once every filing asked for is made
    // Recorded before the presenter is destroyed, so a filing still waiting at that point is not
    // in it.
    QStringList history;
};

class KeyThenTest : public SortPeopleTest, public ::testing::WithParamInterface<KeyThenCase> {
};

// Ann is filed at once and Bo's key filing waits. Then the case's action runs, and leaving the
// scope files whatever is still waiting. A short drag files nothing, so the key's family filing
// survives. Undo cancels the waiting filing, and a second key replaces it while it is still
// waiting.
TEST_P(KeyThenTest, LaterActionOnThePersonReplacesTheWaitingKeyFiling)
{
    loadThree();
    QStringList history;
    {
        SortPeoplePresenter presenter(*circles, *store);
        ASSERT_TRUE(presenter.chooseFront(SortChoice::family)); // Ann
        ASSERT_TRUE(presenter.keyPressed(SortChoice::family)); // Bo, filed after the fling
        GetParam().action(presenter);
        history = names(presenter.history());
    } // leaving the screen files whatever is still waiting
    EXPECT_EQ(circles->assigned().value("1"), PersonGroup::family);
    // Bo is compared as nullopt when unassigned, so the undo case can expect him to have no group.
    EXPECT_EQ(circles->assigned().contains("2") ? std::optional(circles->assigned().value("2")) : std::nullopt,
              GetParam().boGroup);
    EXPECT_EQ(history, GetParam().history);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, KeyThenTest,
    ::testing::Values(
        KeyThenCase{"dragLeft", [](SortPeoplePresenter& p) { p.dragEnded({-70, 0}); }, PersonGroup::work,
                    {"Ann Lee", "Bo Park"}},
        KeyThenCase{"button", [](SortPeoplePresenter& p) { p.chooseFront(SortChoice::friends); },
                    PersonGroup::friends, {"Ann Lee", "Bo Park"}},
        KeyThenCase{"shortDrag", [](SortPeoplePresenter& p) { p.dragEnded({20, 0}); }, PersonGroup::family,
                    {"Ann Lee"}},
        // Delete right after the key takes back that key, not Ann's filing before it.
        KeyThenCase{"undo", [](SortPeoplePresenter& p) { p.undo(); }, std::nullopt, {"Ann Lee"}},
        KeyThenCase{"secondKey", [](SortPeoplePresenter& p) { p.keyPressed(SortChoice::work); },
                    PersonGroup::work, {"Ann Lee"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Undo with nothing filed changes nothing. After Ann goes to family and Bo is skipped, undo takes
// back only the skip, writes the store (the hook count rises) and brings Bo back to the queue. A
// `Circles` reloaded from the same defaults sees the same state.
TEST_F(SortPeopleTest, UndoTakesBackOnlyThisScreensLatestFiling)
{
    loadContacts(*store, {person("1", "Ann Lee"), person("2", "Bo Park")});
    SortPeoplePresenter presenter(*circles, *store);
    presenter.undo(); // nothing to undo
    EXPECT_TRUE(circles->assigned().isEmpty());

    presenter.choose(SortChoice::family, presenter.queue().first());
    presenter.choose(SortChoice::skip, presenter.queue().first());
    EXPECT_TRUE(presenter.queue().isEmpty());
    EXPECT_EQ(presenter.finishedMessage(), "1 family, 0 friends, 0 work. New contacts show up here to sort.");

    const int hooks = hookCalls;
    presenter.undo();
    EXPECT_EQ(names(presenter.queue()), QStringList{"Bo Park"});
    EXPECT_FALSE(circles->skipped().contains("2"));
    EXPECT_GT(hookCalls, hooks);
    EXPECT_EQ(circles->assigned().value("1"), PersonGroup::family);

    // What undo stored survives a restart.
    Circles::Dependencies deps;
    deps.userDefaults = &defaults;
    deps.contactsService = [] { return nullptr; };
    // The reload reads only the defaults file, since its contacts service gives nothing.
    Circles reloaded(deps);
    EXPECT_FALSE(reloaded.skipped().contains("2"));
    EXPECT_EQ(reloaded.assigned().value("1"), PersonGroup::family);
}

// A plain file sits where the defaults' folder would be, so the write fails. `choose` returns
// false, the error names the person, and Ann stays in front with nothing recorded or assigned.
TEST_F(SortPeopleTest, AFilingThatCannotBeStoredKeepsThePersonInFrontAndSaysSo)
{
    loadContacts(*store, {person("1", "Ann Lee"), person("2", "Bo Park")});
    // A defaults file below a plain file can never be written.
    QFile blocker(home.dataDir() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    UserDefaults unwritable(home.dataDir() + "/blocker/defaults.json");
    Circles::Dependencies deps;
    deps.userDefaults = &unwritable;
    deps.contactsService = [this] { return contactsService.get(); };
    Circles failing(deps);
    SortPeoplePresenter presenter(failing, *store);

    EXPECT_FALSE(presenter.choose(SortChoice::family, presenter.queue().first()));
    EXPECT_EQ(presenter.error(), "Couldn't save where Ann Lee goes. Try again.");
    EXPECT_TRUE(presenter.history().isEmpty());
    EXPECT_EQ(names(presenter.queue()).first(), "Ann Lee");
    EXPECT_TRUE(failing.assigned().isEmpty());
}

// Members are listed by name with case ignored: "ann Lee" first, then the two "Sam Ray" as 1
// before 3. A person with no phone is still listed, while an assignment whose contact is gone is
// left out, so Work shows 0. Moving to nullopt skips the person, and the sorter's queue then holds
// only Cy.
TEST_F(SortPeopleTest, ReviewListsMembersByNameAndMovesThem)
{
    loadContacts(*store, {person("1", "Sam Ray"), person("2", "ann Lee", false), person("3", "Sam Ray"),
                          person("9", "Cy Ode")});
    file("1", PersonGroup::family);
    file("2", PersonGroup::family); // no phone, still listed
    file("3", PersonGroup::family);
    circles->assign(PersonGroup::work, person("gone", "Gone Person")); // not among the contacts
    GroupsReviewPresenter review(*circles, *store);
    const QList<RawContact> family = review.members(PersonGroup::family);
    ASSERT_EQ(family.size(), 3);
    EXPECT_EQ(family.at(0).id, "2");
    EXPECT_EQ(family.at(1).id, "1");
    EXPECT_EQ(family.at(2).id, "3");
    EXPECT_EQ(review.header(PersonGroup::work), "Work (0)");

    EXPECT_TRUE(review.move(PersonGroup::friends, family.at(1)));
    EXPECT_EQ(review.header(PersonGroup::friends), "Friends (1)");
    EXPECT_TRUE(review.move(std::nullopt, family.at(2)));
    EXPECT_EQ(review.header(PersonGroup::family), "Family (1)");
    EXPECT_TRUE(circles->skipped().contains("3"));
    SortPeoplePresenter sorter(*circles, *store);
    EXPECT_EQ(names(sorter.queue()), QStringList{"Cy Ode"});
}

// The front card follows the mouse; letting go far enough files at once while the card flies off, short of
// that nothing is filed and the card springs back. A key flings the card its way and files after the fling.
TEST_F(SortPeopleTest, CardFollowsTheDragAndFilesOnlyPastTheThreshold)
{
    loadThree();
    SortPeopleView view(*circles, *store);
    view.resize(LayoutCheck::mainWindowMinimum);
    view.show();
    SortCardStack* cards = view.cards();
    EXPECT_EQ(cards->backCard()->findChild<QLabel*>("name")->text(), "Bo Park");

    // 40 points is short of the threshold: the card follows the pointer, but no hint shows and
    // letting go files nothing.
    QPoint at = pressAndMove(cards, {40, 0});
    EXPECT_EQ(cards->offset(), QSizeF(40, 0));
    EXPECT_EQ(cards->hint(), std::nullopt);
    QTest::mouseRelease(cards, Qt::LeftButton, {}, at);
    EXPECT_TRUE(view.presenter().history().isEmpty());
    EXPECT_TRUE(cards->isAnimating()) << "springs back";
    ASSERT_TRUE(waitUntil([&] { return !cards->isAnimating(); }));
    EXPECT_EQ(cards->offset(), QSizeF());
    EXPECT_EQ(frontName(cards), "Ann Lee");

    // Mostly right and past the threshold, so the hint is family, the same as the drag case (70,
    // -65).
    at = pressAndMove(cards, {70, -65});
    EXPECT_EQ(cards->hint(), SortChoice::family);
    saveInBothAppearances(&view, "sort-people-drag");
    QTest::mouseRelease(cards, Qt::LeftButton, {}, at);
    // Filed on letting go, not when the card has finished flying off.
    EXPECT_TRUE(cards->isAnimating());
    EXPECT_EQ(circles->assigned().value("1"), PersonGroup::family);
    EXPECT_EQ(frontName(cards), "Bo Park");
    EXPECT_EQ(cards->offset(), QSizeF());
    EXPECT_EQ(cards->backCard()->findChild<QLabel*>("name")->text(), "Cy Ode");

    // The Left key flings the front card 140 points left with the work hint, and Bo is filed once
    // the fling ends.
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_EQ(cards->drag(), QSizeF(-140, 0));
    EXPECT_EQ(cards->hint(), SortChoice::work);
    ASSERT_TRUE(waitUntil([&] { return view.presenter().history().size() == 2; }));
    EXPECT_EQ(circles->assigned().value("2"), PersonGroup::work);
    EXPECT_EQ(frontName(cards), "Cy Ode");
    EXPECT_EQ(cards->backCard(), nullptr) << "a queue of one has no card behind";
    ASSERT_TRUE(waitUntil([&] { return !cards->isAnimating(); }));
    EXPECT_EQ(cards->offset(), QSizeF());
}

// A key's filing that lands while the card is being dragged ends the drag: letting go files no one else.
TEST_F(SortPeopleTest, DragEndsWhenAKeyFilesTheCardUnderIt)
{
    loadThree();
    SortPeopleView view(*circles, *store);
    view.resize(LayoutCheck::mainWindowMinimum);
    view.show();
    SortCardStack* cards = view.cards();

    QTest::keyClick(&view, Qt::Key_Right);
    const QPoint at = pressAndMove(cards, {0, -80});
    ASSERT_TRUE(waitUntil([&] { return view.presenter().history().size() == 1; }));
    EXPECT_EQ(frontName(cards), "Bo Park");
    QTest::mouseMove(cards, at + QPoint(0, -10));
    QTest::mouseRelease(cards, Qt::LeftButton, {}, at + QPoint(0, -10));
    EXPECT_EQ(names(view.presenter().history()), QStringList{"Ann Lee"});
    EXPECT_EQ(circles->assigned().value("1"), PersonGroup::family);
    EXPECT_EQ(frontName(cards), "Bo Park");
    EXPECT_EQ(cards->offset(), QSizeF());
}

// Closing the screen while a card flies off and a key's filing waits: nothing is touched after it is gone,
// and the key's filing is still made.
TEST_F(SortPeopleTest, ClosingTheScreenMidAnimationLosesNoFiling)
{
    loadThree();
    QWidget window;
    window.resize(LayoutCheck::mainWindowMinimum);
    auto* view = new SortPeopleView(*circles, *store, &window);
    view->resize(window.size());
    window.show();
    SortCardStack* cards = view->cards();
    QTest::mouseRelease(cards, Qt::LeftButton, {}, pressAndMove(cards, {-80, 0}));
    QTest::keyClick(view, Qt::Key_Up);
    ASSERT_TRUE(cards->isAnimating());

    delete view;
    // Both filings are made as the screen goes; what was timed for later went with it.
    EXPECT_EQ(circles->assigned().value("1"), PersonGroup::work);
    EXPECT_EQ(circles->assigned().value("2"), PersonGroup::friends);
    QCoreApplication::processEvents();
    EXPECT_EQ(circles->assigned().value("1"), PersonGroup::work);
    EXPECT_EQ(circles->assigned().value("2"), PersonGroup::friends);
}

// In the smallest window the card gives way, down to a tight card that still reads, so the group buttons,
// Undo, Skip and the key hint show without scrolling; shorter still, the page scrolls rather than overlaps.
TEST_F(SortPeopleTest, AtTheSmallestWindowEveryButtonAndTheKeyHintShowWithoutScrolling)
{
    // A very long name and a birthday make the card as tall as it gets, so it has to give way in
    // the smallest window.
    loadContacts(*store, {rawContact("1", "Maximiliana Cyrillia Moss-Fairweather-Montgomery", monthDay(3, 14),
                                     {mobile("+1 555 010 0001")}),
                          person("2", "Bo Park")});
    InMainWindow window(*store, [this] { return HolidaysView::makeSortPeople(*circles, *store); }, true);
    auto* view = qobject_cast<SortPeopleView*>(window.page());
    ASSERT_NE(view, nullptr);
    // The card layer covers the page, so its overlap with the other widgets is not counted as a
    // layout problem.
    LayoutCheck::allowOverlap(view->findChild<QWidget*>("cardLayer"));
    EXPECT_TRUE(LayoutCheck::fitsAt(window.window.get()));
    EXPECT_TRUE(LayoutCheck::actionButtonsInView(window.window.get()));
    EXPECT_TRUE(LayoutCheck::inView(window.window.get(), {view->findChild<QLabel*>("keyHint")}));
    // The card drawn is laid out whole at the size it got.
    SortPersonCard* card = view->cards()->frontCard();
    // Laid out at the size the stack gave it, the card must have no layout problems, and it must
    // be shorter than its natural height.
    card->fit(view->cards()->cardSize());
    EXPECT_EQ(LayoutCheck::problems(card), QStringList());
    EXPECT_LT(card->height(), card->fullHeight(card->width())) << "the card gave way";
    saveInBothAppearances(window.window.get(), "sort-people-minimum-size");

    SortPeopleView alone(*circles, *store);
    LayoutCheck::allowOverlap(alone.findChild<QWidget*>("cardLayer"));
    // At 480×300 the page must still pass the layout check, scrolling rather than overlapping.
    EXPECT_TRUE(LayoutCheck::fitsAt(&alone, QSize(480, 300)));

    // With the room of the default window the card keeps its full size.
    InMainWindow roomy(*store, [this] { return HolidaysView::makeSortPeople(*circles, *store); }, true,
                       QSize(RootView::defaultWidth, RootView::defaultHeight));
    SortCardStack* cards = qobject_cast<SortPeopleView*>(roomy.page())->cards();
    EXPECT_GE(cards->cardSize().height(), cards->frontCard()->fullHeight(cards->cardSize().width()));
    EXPECT_GE(cards->cardSize().height(), SortCardStack::minCardHeight);
}

// Each group button's top strip, rows 2 to 5, skipping 16 pixels at each side for the rounded
// corners, must contrast with white by at least 4.5:1 in both appearances. That is the usual
// minimum for normal-size text.
TEST_F(SortPeopleTest, TheGroupButtonsWhiteTitlesReadOnTheirFillsInBothAppearances)
{
    loadThree();
    SortPeopleView view(*circles, *store);
    view.resize(RootView::defaultWidth - MainView::sidebarIdealWidth, RootView::defaultHeight);
    view.show();
    QCoreApplication::processEvents();
    for (AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        Appearance::apply(appearance);
        QCoreApplication::processEvents();
        for (const char* name : {"Work", "Friends", "Family"}) {
            SCOPED_TRACE(std::string(name) + ", " + rawValue(appearance).toStdString());
            QPushButton* button = nullptr;
            for (QPushButton* candidate : view.findChildren<QPushButton*>()) {
                if (candidate->accessibleName() == QLatin1String(name))
                    button = candidate;
            }
            ASSERT_NE(button, nullptr);
            // The fill along the top, above the symbol, from one rounded corner to the other.
            const QImage picture = button->grab().toImage();
            // Starts at 21, the highest ratio the contrast formula can give, so any pixel lowers
            // it.
            qreal weakest = 21;
            for (int y = 2; y < 6; ++y) {
                for (int x = 16; x < picture.width() - 16; ++x)
                    weakest = std::min(weakest, ContrastCheck::ratio(picture.pixelColor(x, y), Qt::white));
            }
            EXPECT_GE(weakest, 4.5);
        }
    }
    saveInBothAppearances(&view, "sort-people-buttons");
}

// Three people sorted with the arrow keys end up in the group cards of the contacts folder.
class SortPeopleCardsTest : public SortPeopleTest {
public:
    // Scans only the `.vcf` files directly under the home folder for a group card whose `FN` line
    // is exactly this name followed by CRLF. Unreadable files are skipped, and if none matches the
    // result is empty, so the membership checks fail instead of crashing.
    QString groupCard(const QString& name)
    {
        QDirIterator files(contactsRoot() + "/home", {"*.vcf"}, QDir::Files);
        while (files.hasNext()) {
            QFile card(files.next());
            if (!card.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(card.readAll());
            if (text.contains("KIND:group") && text.contains("FN:" + name + "\r\n"))
                return text;
        }
        return QString();
    }
};

// Three cards, Ann with a birthday. The Right, Up and Left keys file them to family, friends and
// work in turn. The written group cards then list each member by `urn:uuid`. Delete brings Cy
// back, and the review moves Ann to work through a row's menu.
TEST_F(SortPeopleCardsTest, ArrowKeysFileThreePeopleIntoTheContactsGroups)
{
    writeCard("ann.vcf", "ann-0001", "Ann", "Lee", {"+1 555 010 0001"}, "--03-14");
    writeCard("bo.vcf", "bo-0002", "Bo", "Park", {"+1 555 010 0002"});
    writeCard("cy.vcf", "cy-0003", "Cy", "Ode", {"+1 555 010 0003"});
    useCards();
    SortPeopleView view(*circles, *store);
    view.resize(LayoutCheck::mainWindowMinimum);
    view.show();
    EXPECT_EQ(view.findChild<QLabel*>("count")->text(), "3 left");
    EXPECT_EQ(view.findChild<QLabel*>("birthday")->text(), "March 14");
    {
        // The cake beside the date is as tall as the date's capitals, not a smudge below them.
        const QLabel* cake = view.findChild<QLabel*>("birthdaySymbol");
        ASSERT_NE(cake, nullptr);
        EXPECT_EQ(cake->accessibleName(), "Birthday");
        // Ink is every pixel with alpha above 64. Its height is measured in device-independent
        // pixels by dividing by the pixmap's pixel ratio, then compared with the date font's cap
        // height.
        const QImage ink = cake->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        int top = ink.height(), bottom = -1;
        for (int y = 0; y < ink.height(); ++y) {
            for (int x = 0; x < ink.width(); ++x) {
                if (qAlpha(ink.pixel(x, y)) > 64) {
                    top = std::min(top, y);
                    bottom = y;
                }
            }
        }
        const qreal inkHeight = (bottom - top + 1) / cake->pixmap().devicePixelRatio();
        EXPECT_GE(inkHeight, QFontMetrics(view.findChild<QLabel*>("birthday")->font()).capHeight());
    }
    saveInBothAppearances(&view, "sort-people");
    // The layer the cards are drawn on lies over the whole page on purpose.
    LayoutCheck::allowOverlap(view.findChild<QWidget*>("cardLayer"));
    EXPECT_TRUE(LayoutCheck::fitsAt(&view));

    for (Qt::Key key : {Qt::Key_Right, Qt::Key_Up, Qt::Key_Left}) {
        const qsizetype before = view.presenter().history().size();
        QTest::keyClick(&view, key);
        // Each key's filing waits for its fling, so the test polls until the history grows by one
        // before pressing the next key.
        ASSERT_TRUE(waitUntil([&] { return view.presenter().history().size() == before + 1; }));
    }
    EXPECT_NE(view.findChild<QWidget*>("finished"), nullptr);
    // The group cards are written in the background, so the test waits for those writes before
    // reading the files.
    circles->waitForWriteBacks();
    EXPECT_TRUE(groupCard("Family").contains("urn:uuid:ann-0001"));
    EXPECT_TRUE(groupCard("Friends").contains("urn:uuid:bo-0002"));
    EXPECT_TRUE(groupCard("Work").contains("urn:uuid:cy-0003"));
    // Bo went to friends, so his id must not appear in the family card.
    EXPECT_FALSE(groupCard("Family").contains("bo-0002"));

    // Delete undoes the last filing: Cy is back in front.
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_EQ(view.cards()->frontCard()->findChild<QLabel*>("name")->text(), "Cy Ode");

    view.openReview();
    ASSERT_NE(view.review(), nullptr);
    view.review()->resize(380, 480);
    EXPECT_TRUE(LayoutCheck::fitsAt(view.review(), view.review()->size()));
    saveInBothAppearances(view.review(), "groups-review");
    auto* annRow = view.review()->findChild<QWidget*>("member.ann-0001");
    ASSERT_NE(annRow, nullptr);
    // The move is made by triggering the menu action directly, without opening the menu.
    annRow->findChild<QPushButton*>("move")->menu()->findChild<QAction*>("moveTo.work")->trigger();
    EXPECT_EQ(circles->assigned().value("ann-0001"), PersonGroup::work);
    view.review()->findChild<QPushButton*>("done")->click();
    // Done either removes the review or hides it; both count as closed.
    EXPECT_TRUE(!view.review() || view.review()->isHidden());
}

} // namespace
