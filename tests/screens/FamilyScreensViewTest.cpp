/*
 * Drives the family widgets — invite and join dialogs, the list screen, the add sheet and the main
 * window's family page — over two FamilyShare objects on one record folder. ann feeds the store;
 * bob has no store. Waits use waitFor on the operations that are returned and waitUntil on
 * conditions that are polled, and events are processed before widgets are inspected. Several tests
 * apply the light appearance, save screenshots in both appearances, and check with LayoutCheck
 * that widgets fit their size.
 */
#include "FamilyScreensFixture.h"

#include "app/MainView.h"
#include "screens/birthdays/SettingsView.h"
#include "screens/CandidateClicks.h"
#include "screens/family/AddToFamilyView.h"
#include "screens/family/FamilyInviteDialog.h"
#include "screens/family/FamilyJoinDialog.h"
#include "screens/family/FamilyListView.h"
#include "support/LayoutCheck.h"
#include "support/RowEdges.h"
#include "support/Screenshots.h"
#include "ui-kit/Theme.h"
#include "ui-kit/Typography.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QListView>
#include <QScrollBar>
#include <QTest>

namespace {

// The family screens over real family lists on a record server folder in the temporary home: Ann on this
// computer, Bob as a relative on another computer sharing the folder.
class FamilyScreensViewTest : public FamilyScreensTest {
public:
    QString folder = home.path() + QStringLiteral("/family-share");
    QString annAccount = home.path() + QStringLiteral("/ann-account.json");
    QString bobAccount = home.path() + QStringLiteral("/bob-account.json");
    std::unique_ptr<FamilyShare> ann;
    std::unique_ptr<FamilyShare> bob;

    // Replaces the fixture's store with one whose family dependency calls back into ann; the
    // lambda reads ann each time, so a test that replaces ann is seen by the same store.
    void SetUp() override
    {
        FamilyScreensTest::SetUp();
        // Ann's list is the one the store merges into its birthday list.
        AppStore::Dependencies deps = dependencies();
        deps.familyShare = [this] { return ann.get(); };
        store = std::make_unique<AppStore>(deps);
        // The folder exists before either account file is written.
        QDir().mkpath(folder);
        ASSERT_TRUE(RecordServer(folder, annAccount).setAccount({QStringLiteral("ann-id"), QStringLiteral("Ann")}));
        ASSERT_TRUE(RecordServer(folder, bobAccount).setAccount({QStringLiteral("bob-id"), QStringLiteral("Bob")}));
        // Both server factories capture this and read folder on each call, so a test that changes
        // folder sends every later server to the new one.
        ann = std::make_unique<FamilyShare>([this] { return RecordServer(folder, annAccount); }, store.get());
        bob = std::make_unique<FamilyShare>([this] { return RecordServer(folder, bobAccount); }, nullptr);
    }

    std::unique_ptr<FamilyListView> listView()
    {
        return std::make_unique<FamilyListView>(*ann, *store, defaults);
    }

    // A failed ASSERT in this helper returns only from the helper; gtest records the failure, but
    // the calling test goes on.
    static void add(FamilyShare& family, const QString& name, qint64 month, qint64 day, const QString& phone,
                    const QString& addedBy)
    {
        ASSERT_TRUE(waitFor(family.add(name, monthDay(month, day), phone, addedBy)));
    }

    // EXPECT rather than ASSERT so it can sit inside expressions; a miss logs the object name and
    // returns null.
    template <class T>
    static T* child(QWidget* root, const QString& name)
    {
        T* found = root->findChild<T*>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
};

TEST_F(FamilyScreensViewTest, InviteMakesTheListAndCopiesItsLink)
{
    Appearance::apply(AppAppearance::light);
    // An empty FamilyInvite makes the dialog prepare the share itself, so the link fills in only
    // after that work finishes.
    FamilyInviteDialog dialog(*ann, FamilyInvite{});
    dialog.show();
    ASSERT_TRUE(waitUntil([&] { return !dialog.linkField()->text().isEmpty(); }));
    EXPECT_TRUE(ann->hasList());
    ASSERT_TRUE(ann->share());
    EXPECT_EQ(dialog.linkField()->text(), ann->share()->url.toString());
    EXPECT_TRUE(dialog.linkField()->text().startsWith(QStringLiteral("quellory-share:")));
    EXPECT_TRUE(dialog.linkField()->isReadOnly());
    dialog.copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), ann->share()->url.toString());
    // At least 460 wide, and as tall as the dialog asks.
    dialog.resize(dialog.sizeHint().expandedTo(QSize(460, 0)));
    EXPECT_TRUE(LayoutCheck::fitsAt(&dialog, dialog.size()));
    saveInBothAppearances(&dialog, QStringLiteral("family-invite"));

    // A known share is shown as it is.
    FamilyInviteDialog again(*ann, FamilyInvite{ann->share()});
    // Given an existing share, the dialog shows its link at once, with no wait.
    EXPECT_EQ(again.linkField()->text(), ann->share()->url.toString());
}

// Invite clicked after the shared folder changed, before the screen read the new folder.
TEST_F(FamilyScreensViewTest, InviteAfterTheFolderChangedIsOneOfTheNewFolder)
{
    ASSERT_TRUE(waitFor(ann->prepareShare(QStringLiteral("Family Birthdays"))));
    const QString oldLink = ann->share()->url.toString();
    // Only the fixture's folder changes; ann keeps the share prepared in the old folder until a
    // server is built again.
    folder = home.path() + QStringLiteral("/another-share");
    ASSERT_TRUE(QDir().mkpath(folder));
    auto view = listView();
    // The invite opens as the view's sheet, which the cast below recovers as the dialog.
    view->openInvite();
    auto* dialog = qobject_cast<FamilyInviteDialog*>(view->sheet());
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(waitUntil([&] { return !dialog->linkField()->text().isEmpty(); }));
    // The new link differs from the one prepared before, so the dialog prepared its share in the
    // new folder.
    EXPECT_NE(dialog->linkField()->text(), oldLink);
    ASSERT_TRUE(ann->share());
    EXPECT_EQ(dialog->linkField()->text(), ann->share()->url.toString());
}

TEST_F(FamilyScreensViewTest, InviteThatCannotBePreparedSaysSoInTheDialog)
{
    // This account file is never written, so preparing a share has no account.
    auto nobody = std::make_unique<FamilyShare>(
        [this] { return RecordServer(folder, home.path() + QStringLiteral("/nobody.json")); }, nullptr);
    FamilyInviteDialog dialog(*nobody, FamilyInvite{});
    ASSERT_TRUE(waitUntil([&] { return !dialog.errorLabel()->text().isEmpty(); }));
    EXPECT_TRUE(dialog.errorLabel()->text().startsWith(QStringLiteral("Couldn't prepare the invitation: ")));
    EXPECT_TRUE(dialog.linkField()->isHidden());
    // The failure appears only in the dialog; the share's own status stays empty.
    EXPECT_EQ(nobody->status(), std::nullopt);
}

TEST_F(FamilyScreensViewTest, JoinWithAPastedLink)
{
    // bob owns a list with one entry that ann can join.
    ASSERT_TRUE(waitFor(bob->prepareShare(QStringLiteral("Family Birthdays"))));
    ASSERT_TRUE(bob->share());
    add(*bob, QStringLiteral("Gran"), 7, 4, QStringLiteral("555 100 2000"), QStringLiteral("Bob"));

    FamilyJoinDialog dialog(*ann);
    EXPECT_FALSE(dialog.joinButton()->isEnabled());
    // A link that is not a share link keeps Join disabled and shows the problem label.
    dialog.linkField()->setText(QStringLiteral("https://example.com/family"));
    EXPECT_FALSE(dialog.joinButton()->isEnabled());
    EXPECT_FALSE(dialog.findChild<QLabel*>(QStringLiteral("problem"))->isHidden());
    // Spaces before the link and a newline after it are accepted.
    dialog.linkField()->setText(QStringLiteral("  ") + bob->share()->url.toString() + QStringLiteral("\n"));
    ASSERT_TRUE(dialog.joinButton()->isEnabled());
    dialog.joinButton()->click();
    ASSERT_TRUE(waitUntil([&] { return ann->hasList() && !ann->entries().isEmpty(); }));
    // After joining, ann holds bob's list but does not own it.
    EXPECT_FALSE(ann->isOwner());
    EXPECT_EQ(ann->entries().first().name, QStringLiteral("Gran"));
}

TEST_F(FamilyScreensViewTest, AFailedJoinShowsInRedOnTheScreen)
{
    auto view = listView();
    view->show();
    // A refresh first, so the screen has a known state and shows its Join button.
    ASSERT_TRUE(waitFor(ann->refresh()));
    EXPECT_TRUE(child<QAbstractButton>(view.get(), QStringLiteral("join"))->isVisible());
    FamilyJoinDialog dialog(*ann);
    dialog.linkField()->setText(QStringLiteral("quellory-share:00/00/00"));
    // join is called directly on a dialog that is not shown; the error reaches the view only
    // through the share's status.
    dialog.join();
    ASSERT_TRUE(waitUntil([&] { return ann->status().has_value(); }));
    // The screen follows the share's change when it comes round to it.
    auto* status = child<QLabel>(view.get(), QStringLiteral("status"));
    EXPECT_TRUE(waitUntil([&] {
        return status->isVisible() && status->text().startsWith(QStringLiteral("Couldn't join the family list: "));
    })) << status->text().toStdString();
    EXPECT_EQ(status->palette().color(QPalette::WindowText), Theme::red(QGuiApplication::palette()));
    // ann has an account, so the screen offers no way to the settings.
    EXPECT_FALSE(child<QWidget>(view.get(), QStringLiteral("openSettings"))->isVisible()); // signed in
}

TEST_F(FamilyScreensViewTest, WithoutAnAccountTheScreenLeadsToTheSettings)
{
    // A share with no account; the store's dependency lambda returns this new object.
    ann = std::make_unique<FamilyShare>(
        [this] { return RecordServer(folder, home.path() + QStringLiteral("/nobody.json")); }, store.get());
    // Builds each sidebar page on demand, so only the family and settings pages are real.
    MainView window(*store, [this](SidebarItem item, AppStore& s) -> QWidget* {
        if (item == SidebarItem::family)
            return new FamilyListView(*ann, s, defaults);
        if (item == SidebarItem::settings)
            return new SettingsView(s);
        return new QWidget;
    });
    window.resize(LayoutCheck::mainWindowMinimum);
    window.show();
    window.select(SidebarItem::family);
    // The status shows the missing account; processing events lets the view catch up before it is
    // inspected.
    ASSERT_TRUE(waitUntil([&] { return ann->status().has_value(); }));
    QCoreApplication::processEvents();
    auto* view = window.findChild<FamilyListView*>();
    ASSERT_TRUE(view);
    auto* open = child<QAbstractButton>(view, QStringLiteral("openSettings"));
    ASSERT_TRUE(open->isVisible());
    EXPECT_TRUE(LayoutCheck::fitsAt(&window));
    // The button moves the window's sidebar selection to settings.
    open->click();
    EXPECT_EQ(window.selection(), std::optional<SidebarItem>(SidebarItem::settings));
    // The family screen's stack goes later; it must go before the list it shows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(FamilyScreensViewTest, AddSheetAddsThePickedPeopleAndCloses)
{
    load({rawContact(QStringLiteral("mia"), QStringLiteral("Mia Stone"), monthDay(3, 10), {mobile(QStringLiteral("5558000005"))}),
          rawContact(QStringLiteral("zoe"), QStringLiteral("Zoe Park"), monthDay(4, 1), {mobile(QStringLiteral("5558000002"))}),
          rawContact(QStringLiteral("adam"), QStringLiteral("Adam Ray"), monthDay(12, 1), {mobile(QStringLiteral("5558000003"))}),
          rawContact(QStringLiteral("joanne"), QStringLiteral("Joanne Smith"), monthDay(8, 19), {mobile(QStringLiteral("5558000004"))})});
    // The name the added entries are signed with.
    defaults.setString(QStringLiteral("family.myName"), QStringLiteral("Ann"));
    Appearance::apply(AppAppearance::light);
    AddToFamilyView sheet(*ann, *store, defaults);
    sheet.show();
    QCoreApplication::processEvents();
    // Nothing picked yet: Add is disabled and carries no count.
    EXPECT_FALSE(sheet.addButton()->isEnabled());
    EXPECT_EQ(sheet.addButton()->text(), QStringLiteral("Add"));
    clickCandidate(sheet, QStringLiteral("zoe"));
    QCoreApplication::processEvents();
    clickCandidate(sheet, QStringLiteral("mia"));
    QCoreApplication::processEvents();
    // The button counts the picks.
    EXPECT_EQ(sheet.addButton()->text(), QStringLiteral("Add 2"));
    EXPECT_TRUE(isTicked(sheet, QStringLiteral("mia")));
    EXPECT_FALSE(isTicked(sheet, QStringLiteral("adam")));
    sheet.resize(sheet.minimumSize());
    EXPECT_TRUE(LayoutCheck::fitsAt(&sheet, sheet.size()));
    // At the sheet's smallest size every short name and its date show whole.
    const QFontMetricsF metrics(Typography::font(Typography::Style::body), sheet.list()->viewport());
    // At each row's own width, rowTexts returns both the name and the date whole.
    for (int row = 0; row < sheet.list()->model()->rowCount(); ++row) {
        const QModelIndex index = sheet.list()->model()->index(row, 0);
        const QString name = index.data(Qt::DisplayRole).toString();
        const QString birthday = index.data(AddToFamilyView::birthdayRole).toString();
        const AddToFamilyView::RowTexts shown =
            AddToFamilyView::rowTexts(metrics, name, birthday, sheet.list()->visualRect(index).width());
        EXPECT_EQ(shown.name, name);
        EXPECT_EQ(shown.birthday, birthday);
    }
    saveInBothAppearances(&sheet, QStringLiteral("add-to-family"));

    sheet.addButton()->click();
    // Disabled at once so a second click cannot start a second add.
    EXPECT_FALSE(sheet.addButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return sheet.result() == QDialog::Accepted; }));
    QStringList names;
    for (const FamilyEntry& entry : ann->entries()) {
        names.append(entry.name);
        EXPECT_EQ(entry.addedBy, QStringLiteral("Ann"));
    }
    // Mia comes before Zoe, although Zoe was picked first.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Mia Stone"), QStringLiteral("Zoe Park")}));
    // The people just added are no longer offered.
    EXPECT_TRUE(offers(sheet, QStringLiteral("adam")));
    EXPECT_FALSE(offers(sheet, QStringLiteral("mia")));
}

// A row narrower than its texts cuts the date first, then leaves it out, and only then cuts the name; what it
// shows always fits the row.
TEST_F(FamilyScreensViewTest, AddSheetRowsGiveTheNameRoomBeforeTheDate)
{
    // Widths step down from 600 to 0 by 3 for a short name and for a very long one, each with a
    // long date.
    const QFontMetricsF metrics(Typography::font(Typography::Style::body));
    for (const QString& name : {QStringLiteral("Mia Stone"), QStringLiteral("Bartholomew Featherstonehaugh-Smythe")}) {
        const QString birthday = QStringLiteral("September 30");
        bool nameCut = false;
        bool birthdayCut = false;
        for (int width = 600; width >= 0; width -= 3) {
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(name).arg(width).toStdString());
            const AddToFamilyView::RowTexts shown = AddToFamilyView::rowTexts(metrics, name, birthday, width);
            if (shown.name != name) {
                nameCut = true;
                // A cut text ends in U+2026, the horizontal ellipsis, or is empty.
                EXPECT_TRUE(shown.name.isEmpty() || shown.name.endsWith(QChar(0x2026)));
                EXPECT_TRUE(shown.birthday.isEmpty()) << "the date gives way before the name is cut";
            } else {
                // Once the name is cut at some width, every narrower width must cut it too.
                EXPECT_FALSE(nameCut) << "a name cut at a wider row shows whole at a narrower one";
            }
            if (shown.birthday != birthday) {
                birthdayCut = true;
                EXPECT_TRUE(shown.birthday.isEmpty() || shown.birthday.endsWith(QChar(0x2026)));
            }
            // What is shown always fits the width, down to zero.
            EXPECT_LE(metrics.horizontalAdvance(shown.name) + metrics.horizontalAdvance(shown.birthday), width);
        }
        // Both texts get cut at some width in the range, for each name.
        EXPECT_TRUE(nameCut && birthdayCut);
    }
    // Both whole in a row as wide as the sheet's list.
    const AddToFamilyView::RowTexts wide = AddToFamilyView::rowTexts(metrics, QStringLiteral("Mia Stone"),
                                                                     QStringLiteral("March 10"), 320);
    EXPECT_EQ(wide.name, QStringLiteral("Mia Stone"));
    EXPECT_EQ(wide.birthday, QStringLiteral("March 10"));
}

// Return adds the people picked, from the search field or the list; it never cancels.
TEST_F(FamilyScreensViewTest, ReturnOnTheAddSheetAddsThePickedPeople)
{
    load({rawContact(QStringLiteral("mia"), QStringLiteral("Mia Stone"), monthDay(3, 10), {mobile(QStringLiteral("5558000005"))}),
          rawContact(QStringLiteral("zoe"), QStringLiteral("Zoe Park"), monthDay(4, 1), {mobile(QStringLiteral("5558000002"))}),
          rawContact(QStringLiteral("adam"), QStringLiteral("Adam Ray"), monthDay(12, 1), {mobile(QStringLiteral("5558000003"))})});
    AddToFamilyView sheet(*ann, *store, defaults);
    sheet.show();
    sheet.activateWindow();
    // Key events need the sheet to be the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    // Zoe picked by click and Mia by Space on the list's current row, giving two picks.
    clickCandidate(sheet, QStringLiteral("zoe"));
    sheet.list()->setFocus();
    sheet.list()->setCurrentIndex(candidateIndex(sheet, QStringLiteral("mia")));
    QTest::keyClick(sheet.list(), Qt::Key_Space);
    EXPECT_EQ(sheet.addButton()->text(), QStringLiteral("Add 2"));
    sheet.searchField()->setFocus();
    QTest::keyClicks(sheet.searchField(), QStringLiteral("zo"));
    // The search text matches only Zoe, yet Return adds both picks, including Mia.
    QTest::keyClick(sheet.searchField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sheet.result() == QDialog::Accepted; }));
    QStringList names;
    for (const FamilyEntry& entry : ann->entries())
        names.append(entry.name);
    EXPECT_EQ(names, (QStringList{QStringLiteral("Mia Stone"), QStringLiteral("Zoe Park")}));
}

// Escape in the sheet's search clears what was typed and keeps the picks; a second Escape closes the sheet
// without adding anyone.
TEST_F(FamilyScreensViewTest, EscapeInTheAddSheetsSearchClearsItBeforeClosing)
{
    load({rawContact(QStringLiteral("zoe"), QStringLiteral("Zoe Park"), monthDay(4, 1), {mobile(QStringLiteral("5558000002"))}),
          rawContact(QStringLiteral("adam"), QStringLiteral("Adam Ray"), monthDay(12, 1), {mobile(QStringLiteral("5558000003"))})});
    AddToFamilyView sheet(*ann, *store, defaults);
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    clickCandidate(sheet, QStringLiteral("zoe"));
    sheet.searchField()->setFocus();
    QTest::keyClicks(sheet.searchField(), QStringLiteral("ad"));
    // The first Escape only clears the typed text; the pick of Zoe stays.
    QTest::keyClick(sheet.searchField(), Qt::Key_Escape);
    EXPECT_TRUE(sheet.searchField()->text().isEmpty());
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.addButton()->text(), QStringLiteral("Add 1"));
    // With the search empty, Escape rejects and closes the sheet.
    QTest::keyClick(sheet.searchField(), Qt::Key_Escape);
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(ann->entries().isEmpty());
}

// A very long name is cut, never scrolled sideways: every row keeps its check circle in view, drawn the same
// as beside a short name. A sheet opened again starts at the top.
TEST_F(FamilyScreensViewTest, LongNamesKeepTheCheckCirclesInViewAndTheSheetOpensAtTheTop)
{
    QList<RawContact> people;
    // One name of 60 Ws between two short words, far wider than the sheet.
    people.append(rawContact(QStringLiteral("long"), QStringLiteral("Aaron ") + QString(60, QLatin1Char('W')) + QStringLiteral(" Long"),
                             monthDay(3, 10), {mobile(QStringLiteral("5558100000"))}));
    // 59 more people, named Person 01 to Person 59 with birthdays from April 1 to 28, so the list
    // must scroll.
    for (int i = 1; i < 60; ++i)
        people.append(rawContact(QStringLiteral("p%1").arg(i), QStringLiteral("Person %1").arg(i, 2, 10, QLatin1Char('0')),
                                 monthDay(4, 1 + i % 28), {mobile(QStringLiteral("55581%1").arg(i, 5, 10, QLatin1Char('0')))}));
    load(people);
    Appearance::apply(AppAppearance::light);
    {
        AddToFamilyView sheet(*ann, *store, defaults);
        sheet.resize(sheet.minimumSize());
        sheet.show();
        QCoreApplication::processEvents();
        QListView* list = sheet.list();
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << "nothing to scroll sideways";
        const QModelIndex longRow = candidateIndex(sheet, QStringLiteral("long"));
        const QModelIndex shortRow = candidateIndex(sheet, QStringLiteral("p1"));
        ASSERT_TRUE(longRow.isValid() && shortRow.isValid());
        EXPECT_LE(list->visualRect(longRow).right(), list->viewport()->width());
        const QImage image = list->viewport()->grab().toImage();
        // Cuts a square as tall as the row from its right end, where the check circle is drawn,
        // clipped to the grabbed image.
        const auto circle = [&](const QModelIndex& index) {
            const QRect row = list->visualRect(index);
            const int size = row.height();
            return image.copy(QRect(row.right() - size, row.top(), size, row.height()) .intersected(image.rect()))
                .convertToFormat(QImage::Format_ARGB32);
        };
        EXPECT_EQ(circle(longRow), circle(shortRow)) << "the same circle at the end of both rows";
        // Scrolls to the bottom; a positive value proves the list can scroll, so the next sheet's
        // zero means it was reset.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        EXPECT_GT(list->verticalScrollBar()->value(), 0);
    }
    AddToFamilyView again(*ann, *store, defaults);
    again.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(again.list()->verticalScrollBar()->value(), 0);
    // The row at the top-left corner of the viewport is the model's first.
    EXPECT_EQ(again.list()->indexAt(QPoint(10, 5)), again.list()->model()->index(0, 0)) << "the first row drawn first";
    // Returns to the system appearance after the light-only checks.
    Appearance::apply(AppAppearance::system);
}

// Ann's own list with a relative's entry, a joined list of Bob's, people she has in her contacts with and
// without a birthday on the card: the screen's rows, Remove and the Text switch.
TEST_F(FamilyScreensViewTest, ListScreenShowsTheEntriesAndFitsTheWindow)
{
    // Mum has her birthday on the card; Uncle Tom has none, so his row gets a Text switch.
    load({rawContact(QStringLiteral("mum"), QStringLiteral("Mum"), monthDay(5, 12), {mobile(QStringLiteral("+1 555 300 0001"))}),
          rawContact(QStringLiteral("uncle"), QStringLiteral("Uncle Tom"), std::nullopt, {mobile(QStringLiteral("555 300 0002"))})});
    defaults.setString(QStringLiteral("family.myName"), QStringLiteral("Ann"));
    ASSERT_TRUE(waitFor(ann->prepareShare(QStringLiteral("Family Birthdays"))));
    // Mother's and Tom's numbers match the two contacts despite the formatting; Cousin Lia matches
    // no one and is unsigned.
    add(*ann, QStringLiteral("Mother"), 5, 12, QStringLiteral("5553000001"), QStringLiteral("Ann"));
    add(*ann, QStringLiteral("Tom"), 1, 30, QStringLiteral("(555) 300-0002"), QStringLiteral("Ann"));
    add(*ann, QStringLiteral("Cousin Lia"), 9, 2, QStringLiteral("555 300 0003"), QString());
    ASSERT_TRUE(waitFor(bob->prepareShare(QStringLiteral("Family Birthdays"))));
    add(*bob, QStringLiteral("Grandpa Joe"), 2, 29, QStringLiteral("555 300 0004"), QStringLiteral("Bob"));
    // ann joins bob's list, so her entries hold her own three and Grandpa Joe.
    ASSERT_TRUE(waitFor(ann->accept(bob->share()->url)));

    Appearance::apply(AppAppearance::light);
    auto view = listView();
    view->show();
    // Waits until the row for the last entry exists, after which all four are built.
    ASSERT_TRUE(waitUntil([&] { return view->findChild<QWidget*>(QStringLiteral("entry.") + ann->entries().last().id); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(child<QAbstractButton>(view.get(), QStringLiteral("invite"))->text(), QStringLiteral("Invite family"));
    EXPECT_TRUE(child<QAbstractButton>(view.get(), QStringLiteral("addBirthdays"))->isVisible());
    // With lists of her own, Ann can still join another by pasting its link.
    EXPECT_TRUE(child<QAbstractButton>(view.get(), QStringLiteral("join"))->isVisible());

    QMap<QString, QWidget*> rows;
    for (const FamilyEntry& entry : ann->entries())
        rows.insert(entry.name, child<QWidget>(view.get(), QStringLiteral("entry.") + entry.id));
    ASSERT_EQ(rows.size(), 4);
    // A matched row shows the contact's name, Mum, rather than the entry's Mother.
    EXPECT_EQ(child<QLabel>(rows["Mother"], QStringLiteral("name"))->text(), QStringLiteral("Mum"));
    EXPECT_TRUE(rows["Mother"]->findChild<QLabel*>(QStringLiteral("inYourBirthdays")));
    EXPECT_TRUE(rows["Tom"]->findChild<QCheckBox*>(QStringLiteral("text")));
    EXPECT_EQ(child<QLabel>(rows["Cousin Lia"], QStringLiteral("caption"))->text(), QStringLiteral("Sep 2"));
    EXPECT_EQ(child<QLabel>(rows["Grandpa Joe"], QStringLiteral("caption"))->text(), QStringLiteral("Feb 29 · added by Bob"));
    EXPECT_FALSE(rows["Grandpa Joe"]->findChild<QAction*>(QStringLiteral("remove"))); // Bob's, on Bob's list
    // On ann's own list, her entry can be removed.
    EXPECT_TRUE(rows["Cousin Lia"]->findChild<QAction*>(QStringLiteral("remove")));

    // Fits the main window's minimum size minus the sidebar's width.
    EXPECT_TRUE(LayoutCheck::fitsAt(view.get(), QSize(LayoutCheck::mainWindowMinimum.width() - MainView::sidebarIdealWidth,
                                                      LayoutCheck::mainWindowMinimum.height())));
    view->resize(560, 900);
    saveInBothAppearances(view.get(), QStringLiteral("family-list"));
    // The explanation, the actions and the name field start at one edge.
    auto* start = qobject_cast<Card*>(child<QWidget>(view.get(), QStringLiteral("invite"))->parentWidget());
    ASSERT_NE(start, nullptr);
    // The widgets in the first card start within one pixel of each other.
    EXPECT_LE(RowEdges::spread(start), 1) << RowEdges::describe(start).toStdString();

    // A change of appearance drew the rows again.
    const auto currentRow = [&](const QString& name) {
        for (const FamilyEntry& entry : ann->entries()) {
            if (entry.name == name)
                return child<QWidget>(view.get(), QStringLiteral("entry.") + entry.id);
        }
        return static_cast<QWidget*>(nullptr);
    };
    // The switch writes Tom's own choice.
    currentRow(QStringLiteral("Tom"))->findChild<QCheckBox*>(QStringLiteral("text"))->click();
    // The click writes an override for the matched contact, uncle, not for the family entry.
    EXPECT_EQ(store->overrides().value(QStringLiteral("uncle")).enabled, std::optional<bool>(true));

    // Remove asks first: the birthday goes for everyone, and the next row's Remove slides under the pointer.
    const auto askToRemove = [&] {
        currentRow(QStringLiteral("Cousin Lia"))->findChild<QAction*>(QStringLiteral("remove"))->trigger();
        auto* box = qobject_cast<QMessageBox*>(view->sheet());
        EXPECT_TRUE(box);
        if (box) {
            EXPECT_EQ(box->text(), QStringLiteral("Remove Cousin Lia from the family list?"));
        }
        return box;
    };
    QMessageBox* box = askToRemove();
    ASSERT_TRUE(box);
    box->button(QMessageBox::Cancel)->click();
    QCoreApplication::processEvents();
    // Cancel leaves all four entries.
    EXPECT_EQ(ann->entries().size(), 4) << "Cancel starts nothing";
    box = askToRemove();
    ASSERT_TRUE(box);
    child<QPushButton>(box, QStringLiteral("confirmRemoveButton"))->click();
    // Removal finishes asynchronously, so the test waits for three entries.
    ASSERT_TRUE(waitUntil([&] { return ann->entries().size() == 3; }));
}

} // namespace
