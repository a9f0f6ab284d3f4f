/*
 * Widget tests for the holiday list and a holiday's page, over the holiday fixture with four
 * loaded contacts: Ann with a June 12 anniversary, Bo and Cy with phones, and Di without one. The
 * list sits in a navigation stack, where activating a row pushes that holiday's page. Changes made
 * on the page reach the stored setting and the list behind it. Other tests type into the page's
 * message and time fields to check when each edit is stored, and measure both screens at the
 * smallest window sizes before saving pictures.
 */
#include "screens/holidays/HolidayDetailView.h"
#include "screens/holidays/HolidaysView.h"

#include "HolidayScreensFixture.h"
#include "app/MainView.h"
#include "ui-kit/TimeField.h"
#include "ui-kit/NavigationStack.h"
#include "screens/birthdays/LinkArea.h"
#include "support/LayoutCheck.h"
#include "support/Screenshots.h"
#include "ui-kit/MessageBubble.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

namespace {

class HolidaysViewTest : public HolidayScreensTest {
public:
    void SetUp() override
    {
        HolidayScreensTest::SetUp();
        RawContact ann = person("1", "Ann Lee");
        // Ann's anniversary gives the anniversary page a row to show.
        ann.anniversary = monthDay(6, 12, 2001);
        loadContacts(*store, {ann, person("2", "Bo Park"), person("3", "Cy Ode"), person("4", "Di Vu", false)});
    }

    std::unique_ptr<NavigationStack> stackWithHolidays()
    {
        // The list is the stack's root page.
        return std::make_unique<NavigationStack>(new HolidaysView(*holidays, *circles, *store));
    }

    static QStringList texts(QWidget* root)
    {
        QStringList result;
        for (QLabel* label : root->findChildren<QLabel*>()) {
            // isVisibleTo checks visibility relative to root, so this works whether or not the
            // window is shown.
            if (label->isVisibleTo(root) && !label->text().isEmpty())
                result.append(label->text());
        }
        return result;
    }
};

TEST_F(HolidaysViewTest, ListShowsBadgesAndOpensTheHolidayPage)
{
    file("1", PersonGroup::family);
    file("2", PersonGroup::friends);
    holidays->setEnabled(true, holiday("christmas"));
    auto stack = stackWithHolidays();
    stack->resize(LayoutCheck::mainWindowMinimum);
    stack->show();
    QWidget* root = stack->root();
    // With people filed, the first-sort card is not built.
    EXPECT_EQ(root->findChild<QWidget*>("firstSort"), nullptr);
    // Christmas is on with Ann in Family and Bo in Friends, which makes two recipients.
    EXPECT_TRUE(texts(root).contains("2 people"));
    // One friend is written in the singular.
    EXPECT_TRUE(texts(root).contains("1 family · 1 friend · 0 work"));

    auto* christmasRow = root->findChild<LinkArea*>("holiday.christmas");
    ASSERT_NE(christmasRow, nullptr);
    // The row's activated signal is emitted directly, as a click would.
    emit christmasRow->activated();
    // Depth 2 means the page was pushed above the list.
    ASSERT_EQ(stack->depth(), 2);
    auto* page = qobject_cast<HolidayDetailView*>(stack->top());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->findChild<QCheckBox*>("enabled")->isChecked());
    EXPECT_EQ(page->findChild<QLabel*>("recipients")->text(), "2 people: Ann Lee, Bo Park");

    // Unticking Friends reaches the setting, the page and the list behind it.
    emit page->findChild<LinkArea*>("group.friends")->activated();
    EXPECT_FALSE(holidays->setting(holiday("christmas")).groups.contains(PersonGroup::friends));
    EXPECT_EQ(page->findChild<QLabel*>("recipients")->text(), "1 person: Ann Lee");
    // The list's Christmas badge drops to one person without the test rebuilding it.
    EXPECT_TRUE(texts(root).contains("1 person"));

    // Clicking the switch turns Christmas off again.
    page->findChild<QCheckBox*>("enabled")->click();
    EXPECT_FALSE(holidays->setting(holiday("christmas")).enabled);
}

TEST_F(HolidaysViewTest, FirstSortCardShowsWhileTheGroupsAreEmpty)
{
    auto stack = stackWithHolidays();
    EXPECT_NE(stack->root()->findChild<QWidget*>("firstSort"), nullptr);
    file("4", PersonGroup::work); // no phone, still a member
    // The card goes once queued updates run; Di counts as a member though she has no phone.
    QCoreApplication::processEvents();
    EXPECT_EQ(stack->root()->findChild<QWidget*>("firstSort"), nullptr);
}

TEST_F(HolidaysViewTest, PageControlsWriteTheSettingAtOnce)
{
    const Holiday& newyear = holiday("newyear");
    HolidayDetailView page(newyear, *holidays, *circles, *store);
    auto* message = page.findChild<QPlainTextEdit*>("message");
    auto* suggested = page.findChild<QPushButton*>("useSuggested");
    // A holiday never edited shows its default message, and the suggestion button is hidden while
    // the text equals it.
    EXPECT_EQ(message->toPlainText(), newyear.defaultMessage);
    EXPECT_TRUE(suggested->isHidden());

    // Away from the holiday's day, each change is written at once.
    message->setPlainText("Hi {first}");
    EXPECT_EQ(holidays->setting(newyear).message, "Hi {first}");
    // No one is filed, so the preview uses the sample first name.
    EXPECT_EQ(page.findChild<MessageBubble*>("preview")->text(), "Hi Alex");
    EXPECT_FALSE(suggested->isHidden());
    suggested->click();
    EXPECT_EQ(holidays->setting(newyear).message, newyear.defaultMessage);
    EXPECT_TRUE(suggested->isHidden());

    auto* time = page.findChild<TimeField*>("time");
    time->setFocus();
    // Ctrl+A selects the field's text so the typing replaces it.
    QTest::keyClick(time, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(time, "7:30");
    QTest::keyClick(time, Qt::Key_Return);
    // Return ends the edit and stores 7:30.
    EXPECT_EQ(holidays->setting(newyear).time, (SendTime{7, 30}));
    // A page of a holiday never edited stays off after these edits.
    EXPECT_FALSE(holidays->setting(newyear).enabled);
}

// The send time typed key by key, in a 12-hour and a 24-hour locale: stored once Return is pressed, never
// the hour on the way ("1" of "10").
TEST_F(HolidaysViewTest, ATypedTimeIsStoredOnlyWhenTheEditEnds)
{
    const Holiday& newyear = holiday("newyear");
    // A US English and a German locale, for 12-hour and 24-hour entry.
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        SCOPED_TRACE(locale.name().toStdString());
        // The default locale is set as well as the calendar, so the field reads typed times in
        // that locale.
        QLocale::setDefault(locale);
        calendar = Calendar(QTimeZone::utc(), locale);
        // Starting at 13:00 means any hour stored on the way, such as 1 from "10", would show as a
        // change.
        holidays->update(newyear, [](HolidaySetting& setting) { setting.time = SendTime{13, 0}; });
        HolidayDetailView page(newyear, *holidays, *circles, *store);
        page.show();
        page.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
        auto* field = page.findChild<TimeField*>("time");
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        // The English field needs "am" for 10:30, while the German one reads 1030 as 10:30.
        const QString keys = locale.language() == QLocale::English ? QStringLiteral("1030am") : QStringLiteral("1030");
        for (const QChar key : keys) {
            QTest::keyClicks(field, QString(key));
            EXPECT_EQ(holidays->setting(newyear).time, (SendTime{13, 0})) << "after " << QString(key).toStdString();
        }
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(holidays->setting(newyear).time, (SendTime{10, 30}));
    }
    // Restores the default locale so later tests do not run in German.
    QLocale::setDefault(QLocale::system());
}

// On Christmas Day a message typed on its page is stored (and so can be sent) only when the edit ends; on
// another day every key is stored.
TEST_F(HolidaysViewTest, OnTheDayTheMessageIsStoredWhenTheEditEnds)
{
    const Holiday& christmas = holiday("christmas");
    // Christmas Day, 8:00 UTC.
    clock.set(utc(2026, 12, 25, 8, 0));
    HolidayDetailView page(christmas, *holidays, *circles, *store);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    auto* message = page.findChild<QPlainTextEdit*>("message");
    message->setFocus();
    // All text is selected, so typing replaces the default.
    message->selectAll();
    QTest::keyClicks(message, "Merry");
    EXPECT_EQ(holidays->setting(christmas).message, christmas.defaultMessage);
    // The preview follows the keys even though the setting does not.
    EXPECT_EQ(page.findChild<MessageBubble*>("preview")->text(), "Merry");
    // Moving focus away ends the edit, which stores the text.
    page.findChild<TimeField*>("time")->setFocus();
    EXPECT_EQ(holidays->setting(christmas).message, "Merry");

    // On the day after, the same page stores each key as it is typed.
    clock.set(utc(2026, 12, 26, 8, 0));
    message->setFocus();
    // The cursor is still after "Merry", so the stored text becomes "Merry!".
    QTest::keyClicks(message, "!");
    EXPECT_EQ(holidays->setting(christmas).message, "Merry!");
}

TEST_F(HolidaysViewTest, ScreensFitTheWindowAndPictures)
{
    file("1", PersonGroup::family);
    file("2", PersonGroup::family);
    file("3", PersonGroup::work);
    holidays->setEnabled(true, holiday("christmas"));
    holidays->setEnabled(true, holiday("hanukkah"));
    // In the window at its smallest, beside the sidebar.
    const QSize detail(LayoutCheck::mainWindowMinimum.width() - MainView::sidebarIdealWidth,
                       LayoutCheck::mainWindowMinimum.height());
    auto list = std::make_unique<HolidaysView>(*holidays, *circles, *store);
    EXPECT_TRUE(LayoutCheck::fitsAt(list.get(), detail));
    // The list is also checked without a given size.
    EXPECT_TRUE(LayoutCheck::fitsAt(list.get()));
    saveInBothAppearances(list.get(), "holidays");
    // The anniversary row sits on its own card, its emoji and name in line with the holidays' above.
    const auto leadingEdges = [&list](const char* row) {
        QList<int> edges;
        for (QLabel* label : list->findChild<QWidget*>(row)->findChildren<QLabel*>())
            edges.append(label->mapTo(list.get(), QPoint()).x());
        std::sort(edges.begin(), edges.end());
        return edges.mid(0, 2); // the emoji, then the name and date line
    };
    EXPECT_EQ(leadingEdges("holiday.anniversary"), leadingEdges("holiday.christmas"));

    auto christmas = std::make_unique<HolidayDetailView>(holiday("christmas"), *holidays, *circles, *store);
    EXPECT_TRUE(LayoutCheck::fitsAt(christmas.get(), detail));
    EXPECT_TRUE(LayoutCheck::fitsAt(christmas.get()));
    saveInBothAppearances(christmas.get(), "holiday-detail");

    auto anniversary = std::make_unique<HolidayDetailView>(Holiday::anniversary(), *holidays, *circles, *store);
    EXPECT_TRUE(LayoutCheck::fitsAt(anniversary.get(), detail));
    EXPECT_TRUE(texts(anniversary.get()).contains("Jun 12"));
    // The list is drawn again with every change, and stays in view on the page on show.
    store->announceChange();
    EXPECT_TRUE(texts(anniversary.get()).contains("Jun 12"));
    EXPECT_TRUE(texts(anniversary.get()).contains("Ann Lee"));
    // The anniversary page has no next-date line and no group toggles, because its people come
    // from contact dates.
    EXPECT_EQ(anniversary->findChild<QWidget*>("next"), nullptr);
    EXPECT_EQ(anniversary->findChild<QWidget*>("group.family"), nullptr);
}

} // namespace
