/*
 * Tests the birthday entry model alone and the sheet built on it. The model uses a fixed US
 * calendar in UTC and a fixed "now" of 5 March 2026, which sets the default year and the last year
 * offered. The model tests check its starting values, how a month change pulls the day in, how the
 * year settles 29 February only when saving, and its locale labels. The sheet tests use a save
 * whose future stays open until finishSave, so they can watch the sheet during a save, after it
 * succeeds, after it fails, and when it is cancelled partway through.
 */
#include "screens/PersonScreensFixture.h"
#include "screens/birthdays/BirthdayEntryModel.h"
#include "screens/birthdays/BirthdayEntrySheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPromise>
#include <QTest>

namespace {

const Calendar usCalendar{QTimeZone::utc(), QLocale(QLocale::English, QLocale::UnitedStates)};

// With "now" fixed at 10:00 UTC on 5 March 2026, the last year is 2026 and the default year is
// 1996.
BirthdayEntryModel entry(std::optional<LocalBirthday> initial = std::nullopt)
{
    return BirthdayEntryModel(usCalendar, utc(2026, 3, 5, 10), initial);
}

TEST(BirthdayEntryModel, StartsOnTheFirstOfJanuaryWithoutAYearOrOnTheBirthdayGiven)
{
    const BirthdayEntryModel fresh = entry();
    EXPECT_EQ(fresh.month(), 1);
    EXPECT_EQ(fresh.day(), 1);
    EXPECT_FALSE(fresh.includeYear());
    EXPECT_EQ(fresh.year(), 1996) << "30 years before this one";
    EXPECT_EQ(fresh.lastYear(), 2026);
    EXPECT_EQ(fresh.birthday(), (LocalBirthday{1, 1, std::nullopt}));

    const BirthdayEntryModel withYear = entry(LocalBirthday{7, 14, 1985});
    EXPECT_TRUE(withYear.includeYear());
    EXPECT_EQ(withYear.birthday(), (LocalBirthday{7, 14, 1985}));

    const BirthdayEntryModel withoutYear = entry(LocalBirthday{7, 14, std::nullopt});
    EXPECT_FALSE(withoutYear.includeYear());
    EXPECT_EQ(withoutYear.year(), 1996);

    // A year the picker does not offer is handed back as it came unless the user picks another.
    EXPECT_EQ(entry(LocalBirthday{3, 1, 1850}).birthday(), (LocalBirthday{3, 1, 1850}));
}

TEST(BirthdayEntryModel, AChangeOfMonthPullsTheDayIntoIt)
{
    // Starting from 31 March: April gives 30, February gives 29, and March keeps 29 rather than
    // returning to 31.
    BirthdayEntryModel form = entry(LocalBirthday{3, 31, std::nullopt});
    struct Step {
        qint64 month;
        qint64 day;
    };
    // Without a year February has 29 days (2000 stands in), so 29 February can be entered.
    for (const Step& step : {Step{4, 30}, Step{2, 29}, Step{3, 29}}) {
        form.setMonth(step.month);
        EXPECT_EQ(form.day(), step.day) << "month " << step.month;
    }
    EXPECT_EQ(form.birthday(), (LocalBirthday{3, 29, std::nullopt}));
}

TEST(BirthdayEntryModel, TheYearDecidesFebruaryOnlyWhenSaving)
{
    struct Case {
        bool includeYear;
        qint64 year;
        LocalBirthday saved;
    };
    // Each case gives whether a year is included, the year chosen, and the birthday saved from a
    // form holding 29 February.
    const Case cases[] = {
        {false, 2023, {2, 29, std::nullopt}},
        {true, 2023, {2, 28, 2023}},
        {true, 2024, {2, 29, 2024}},
        {true, 1900, {2, 28, 1900}}, // not a leap year: divisible by 100
        {true, 2000, {2, 29, 2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        BirthdayEntryModel form = entry(LocalBirthday{2, 29, std::nullopt});
        form.setIncludeYear(c.includeYear);
        form.setYear(c.year);
        // The form still shows 29. Only birthday() moves it to the 28th in a year that is not a
        // leap year.
        EXPECT_EQ(form.day(), 29) << "the form keeps the day";
        EXPECT_EQ(form.birthday(), c.saved);
    }
}

TEST(BirthdayEntryModel, MonthNamesAndLabelsAreTheLocalesWithoutAYear)
{
    const QStringList names = entry().monthNames();
    ASSERT_EQ(names.size(), 12);
    EXPECT_EQ(names.first(), QStringLiteral("January"));
    EXPECT_EQ(names.last(), QStringLiteral("December"));
    EXPECT_EQ(BirthdayEntryModel::birthdayLabel(2, 29, usCalendar, utc(2026, 3, 5)), QStringLiteral("February 29"));
    const Calendar german(QTimeZone::utc(), QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(BirthdayEntryModel::birthdayLabel(2, 29, german, utc(2026, 3, 5)), QStringLiteral("29. Februar"));
    // No such day: today's.
    EXPECT_EQ(BirthdayEntryModel::birthdayLabel(2, 30, usCalendar, utc(2026, 3, 5)), QStringLiteral("March 5"));
    EXPECT_EQ(BirthdayEntryModel::title(QStringLiteral("Ann Lee")), QStringLiteral("Ann Lee's Birthday"));
}

class BirthdayEntrySheetTest : public PersonScreensTest {
public:
    QList<LocalBirthday> saves;
    // A single promise slot. Each save replaces it, so finishSave completes the most recent save.
    std::optional<QPromise<std::optional<QString>>> pending;

    void SetUp() override
    {
        PersonScreensTest::SetUp();
        makeCardStore();
    }

    // A save that stays open until finishSave().
    BirthdayEntrySheet::SaveAction slowSave()
    {
        return [this](const LocalBirthday& birthday) {
            saves.append(birthday);
            pending.emplace();
            pending->start();
            return pending->future();
        };
    }

    void finishSave(std::optional<QString> failure)
    {
        // The failure text, or nullopt for success, becomes the future's result. Serving events
        // afterwards lets the sheet's reaction run before the test checks it.
        pending->addResult(failure);
        pending->finish();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    static void pick(QComboBox* box, const QString& text)
    {
        const int index = box->findText(text);
        // A failed assertion returns only from this helper. The test continues, and the box is
        // left unchanged.
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
    }
};

TEST_F(BirthdayEntrySheetTest, TheControlsFollowTheMonthAndTheYearToggle)
{
    BirthdayEntrySheet sheet(*store, QStringLiteral("Ann Lee"), LocalBirthday{3, 31, std::nullopt}, slowSave());
    sheet.show();
    auto* month = named<QComboBox>(&sheet, QStringLiteral("month"));
    auto* day = named<QComboBox>(&sheet, QStringLiteral("day"));
    auto* year = named<QComboBox>(&sheet, QStringLiteral("year"));
    auto* includeYear = named<QCheckBox>(&sheet, QStringLiteral("includeYear"));
    EXPECT_TRUE(showsText(&sheet, QStringLiteral("Ann Lee's Birthday")));
    EXPECT_EQ(month->currentText(), QStringLiteral("March"));
    EXPECT_EQ(day->currentText(), QStringLiteral("31"));
    EXPECT_FALSE(year->isVisible());

    pick(month, QStringLiteral("April"));
    // April has 30 days, so the list shrinks to 30 and 31 becomes 30.
    EXPECT_EQ(day->currentText(), QStringLiteral("30"));
    EXPECT_EQ(day->count(), 30);
    pick(month, QStringLiteral("February"));
    EXPECT_EQ(day->currentText(), QStringLiteral("29"));

    includeYear->click();
    ASSERT_TRUE(year->isVisible());
    // The year list runs from 1900 to the fixed current year, 2026.
    EXPECT_EQ(year->currentText(), QStringLiteral("1996"));
    EXPECT_EQ(year->itemText(0), QStringLiteral("1900"));
    EXPECT_EQ(year->itemText(year->count() - 1), QStringLiteral("2026"));
    pick(year, QStringLiteral("1995"));
    EXPECT_EQ(day->currentText(), QStringLiteral("29")) << "a change of year leaves the day alone";

    QTest::mouseClick(button(&sheet, QStringLiteral("Save")), Qt::LeftButton);
    ASSERT_EQ(saves.size(), 1);
    // The form shows 29 February, but 1995 is not a leap year, so the saved birthday is 28
    // February 1995.
    EXPECT_EQ(saves.first(), (LocalBirthday{2, 28, 1995}));
}

TEST_F(BirthdayEntrySheetTest, OneSaveAtATimeAndTheSheetClosesWhenItWorked)
{
    BirthdayEntrySheet sheet(*store, QStringLiteral("Ann Lee"), std::nullopt, slowSave());
    sheet.show();
    QPushButton* save = button(&sheet, QStringLiteral("Save"));
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_TRUE(sheet.isSaving());
    EXPECT_FALSE(save->isEnabled());
    // Return during the running save starts no second save.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(saves.size(), 1) << "a second save waits for the first";
    EXPECT_TRUE(sheet.isVisible()) << "open while the save runs";

    finishSave(std::nullopt);
    EXPECT_FALSE(sheet.isSaving());
    EXPECT_FALSE(sheet.isVisible());
    // A successful save closes the sheet as accepted.
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST_F(BirthdayEntrySheetTest, AFailedSaveKeepsTheSheetOpenWithWhatWasEntered)
{
    BirthdayEntrySheet sheet(*store, QStringLiteral("Ann Lee"), LocalBirthday{5, 17, 1990}, slowSave());
    sheet.show();
    QTest::mouseClick(button(&sheet, QStringLiteral("Save")), Qt::LeftButton);
    // The failure text is shown on the sheet. The entered month, day and year stay, and Save is
    // enabled again.
    finishSave(QStringLiteral("Couldn't update the contact card (no such contact), so the birthday was saved in Quellory only."));

    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(showsText(&sheet, QStringLiteral("Couldn't update the contact card (no such contact), so the birthday "
                                                 "was saved in Quellory only.")));
    EXPECT_EQ(named<QComboBox>(&sheet, QStringLiteral("month"))->currentText(), QStringLiteral("May"));
    EXPECT_EQ(named<QComboBox>(&sheet, QStringLiteral("day"))->currentText(), QStringLiteral("17"));
    EXPECT_EQ(named<QComboBox>(&sheet, QStringLiteral("year"))->currentText(), QStringLiteral("1990"));
    EXPECT_TRUE(button(&sheet, QStringLiteral("Save"))->isEnabled()) << "the user may try again";
}

TEST_F(BirthdayEntrySheetTest, CancelDuringASaveClosesAtOnceAndTheSaveStillEnds)
{
    QWidget window;
    window.show();
    // A QPointer becomes null once the sheet is deleted, which the wait below relies on.
    QPointer<BirthdayEntrySheet> sheet =
        BirthdayEntrySheet::present(*store, QStringLiteral("Ann Lee"), std::nullopt, slowSave(), &window);
    QTest::mouseClick(button(sheet, QStringLiteral("Save")), Qt::LeftButton);
    QTest::mouseClick(button(sheet, QStringLiteral("Cancel")), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return sheet.isNull(); })) << "the sheet goes at once";

    // The pending save is finished after the sheet is gone. The save action was still called
    // exactly once.
    finishSave(QStringLiteral("too late to show"));
    EXPECT_EQ(saves.size(), 1);
}

TEST_F(BirthdayEntrySheetTest, Screenshot)
{
    BirthdayEntrySheet sheet(*store, QStringLiteral("Ann Lee"), LocalBirthday{2, 29, 1996}, slowSave());
    // The picture is taken at the sheet's minimum size.
    sheet.resize(BirthdayEntrySheet::minimumWidth, BirthdayEntrySheet::minimumHeight);
    sheet.show();
    saveInBothAppearances(&sheet, QStringLiteral("birthday-entry"));
}

} // namespace
