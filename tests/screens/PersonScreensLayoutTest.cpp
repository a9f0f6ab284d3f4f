// The person page, the entry sheet and the add-birthdays screen stay readable at the main window's
// minimum size: nothing overlaps or is cut, the page scrolls instead.

#include "app/MainView.h"
#include "ui-kit/NavigationStack.h"
#include "calendar/CalendarLink.h"
#include "screens/PersonScreensFixture.h"
#include "screens/birthdays/AddBirthdaysView.h"
#include "screens/birthdays/BirthdayEntrySheet.h"
#include "screens/birthdays/ContactDetailView.h"
#include "support/LayoutCheck.h"

#include <QCheckBox>
#include <QPlainTextEdit>

namespace {

// Three cards cover the page's cases: Ann with long hyphenated names, two phones and a birthday
// with a year; Bob with a phone and no birthday; Eve with a yearless birthday and no phone.
class PersonScreensLayoutTest : public PersonScreensTest {
public:
    CalendarLink calendarLink{defaults};

    void SetUp() override
    {
        PersonScreensTest::SetUp();
        writeCard(QStringLiteral("ann.vcf"), QStringLiteral("ann"), QStringLiteral("Annabelle-Marguerite"),
                  QStringLiteral("Lee-Fitzgerald-Santos"), {QStringLiteral("+1 555 010 0001"), QStringLiteral("+44 20 7946 0958")},
                  QStringLiteral("1990-03-09"));
        writeCard(QStringLiteral("bob.vcf"), QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("Marsh"),
                  {QStringLiteral("+1 555 010 0002")});
        writeCard(QStringLiteral("eve.vcf"), QStringLiteral("eve"), QStringLiteral("Eve"), QStringLiteral("Stone"), {},
                  QStringLiteral("--11-30"));
        // The store is made after the cards are written, so its first refresh already reads all
        // three.
        makeCardStore();
    }

    std::unique_ptr<MainView> window(SidebarItem item)
    {
        // The factory ignores the item it is asked for and always builds an Add Birthdays view on
        // the store it is given.
        auto view = std::make_unique<MainView>(*store, [this](SidebarItem, AppStore& s) -> QWidget* {
            return new AddBirthdaysView(s, calendarLink, consents);
        });
        view->select(item);
        return view;
    }
};

TEST_F(PersonScreensLayoutTest, ThePersonPageAtTheSmallestWindow)
{
    // Only Ann gets a custom time, a long message that wraps and a two-line note; Eve's page is
    // checked without any override.
    ContactOverride choices;
    choices.customTime = SendTime{8, 30};
    choices.customMessage = QStringLiteral("Happy {age} birthday, {first}! A long message that has to wrap in the "
                                           "bubble of the preview at this width, at least once.");
    choices.note = QStringLiteral("Lemon cake\nA bike bell");
    store->setOverride(QStringLiteral("ann"), choices);
    for (const QString& id : {QStringLiteral("ann"), QStringLiteral("eve")}) {
        SCOPED_TRACE(id.toStdString());
        auto view = window(SidebarItem::add);
        // The person page is pushed onto the detail stack of a window opened at the Add Birthdays
        // item.
        view->detail()->push(new ContactDetailView(*store, id));
        EXPECT_TRUE(LayoutCheck::fitsAt(view.get()));
    }
}

TEST_F(PersonScreensLayoutTest, TheAddBirthdaysScreenAtTheSmallestWindow)
{
    auto view = window(SidebarItem::add);
    EXPECT_TRUE(LayoutCheck::fitsAt(view.get()));
}

TEST_F(PersonScreensLayoutTest, TheEntrySheetAtItsSmallestWithTheYearAndAFailure)
{
    QPromise<std::optional<QString>> promise;
    // The birthday carries a year, so the sheet is laid out with its year shown.
    BirthdayEntrySheet sheet(*store, QStringLiteral("Annabelle-Marguerite Lee-Fitzgerald-Santos"), LocalBirthday{2, 29, 1996},
                             [&promise](const LocalBirthday&) {
                                 promise.start();
                                 return promise.future();
                             });
    sheet.show();
    // Save is clicked before any result exists; the failure text then arrives through the future,
    // and the wait lasts until the sheet has left its saving state so the error is laid out before
    // the check.
    QTest::mouseClick(button(&sheet, QStringLiteral("Save")), Qt::LeftButton);
    promise.addResult(QStringLiteral("Couldn't update the contact card (the card could not be written), so the "
                                     "birthday was saved in Quellory only."));
    promise.finish();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isSaving(); }));
    // Checked at the sheet's own minimum size, with the long name and the failure text both shown.
    EXPECT_TRUE(LayoutCheck::fitsAt(&sheet, sheet.minimumSize()));
    EXPECT_TRUE(LayoutCheck::actionButtonsInView(&sheet));
}

} // namespace
