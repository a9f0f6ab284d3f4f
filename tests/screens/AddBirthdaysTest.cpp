/*
 * Tests the screen that lists contacts without a birthday and lets the user add one, first through
 * AddBirthdaysModel and then through AddBirthdaysView. FakeCalendarLink overrides the access
 * request and birthday lookup: requestAccess counts calls and sets the calendar consent from
 * grants, and findBirthdays answers from found only while that consent is full access. The fixture
 * writes four vCards, three with a phone and no birthday, then builds the store and the model;
 * tests change the card files and call refresh() so the store reads them again. The view tests
 * click through the list and the birthday sheet, check how a failure is shown, check layout at the
 * smallest window and save screenshots.
 */
#include "calendar/CalendarLink.h"
#include "screens/PersonScreensFixture.h"
#include "screens/birthdays/AddBirthdaysModel.h"
#include "screens/birthdays/AddBirthdaysView.h"
#include "screens/birthdays/BirthdayEntrySheet.h"
#include "support/InMainWindow.h"
#include "support/LayoutCheck.h"
#include "ui-kit/CardHeader.h"
#include "ui-kit/FriendlyEmpty.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>

namespace {

// The calendar as the test sets it up: what an access request answers, and the birthdays it finds.
class FakeCalendarLink : public CalendarLink {
public:
    // defaults and consents belong to the base fixture, which is built before this member, so the
    // held reference lives as long as the link.
    FakeCalendarLink(UserDefaults& defaults, PrivacyConsents& consents) : CalendarLink(defaults), m_consents(consents) {}

    // grants decides what the next access request answers; found maps contact id to the birthday
    // the calendar would report; requests counts access requests.
    bool grants = false;
    QMap<QString, LocalBirthday> found;
    int requests = 0;

    QFuture<bool> requestAccess() override
    {
        ++requests;
        // The consent is set before the ready future is returned, so anything that runs on the
        // result already sees the new status in findBirthdays.
        m_consents.setCalendarsStatus(grants ? CalendarAuthorization::fullAccess : CalendarAuthorization::denied);
        return QtFuture::makeReadyFuture(grants);
    }
    QMap<QString, LocalBirthday> findBirthdays(const QList<RawContact>& contacts) const override
    {
        // The recorded consent is checked, not grants, so nothing is found until a request has
        // been granted; contacts absent from found are left out.
        if (m_consents.calendarsStatus() != CalendarAuthorization::fullAccess)
            return {};
        QMap<QString, LocalBirthday> result;
        for (const RawContact& contact : contacts) {
            if (found.contains(contact.id))
                result.insert(contact.id, found.value(contact.id));
        }
        return result;
    }

private:
    PrivacyConsents& m_consents;
};

// Three contacts with a phone and no birthday (Ann Lee, Bob Marsh, Carla Mendes, listed by name) and one
// with a birthday.
class AddBirthdaysTest : public PersonScreensTest {
public:
    // Uses the base fixture's defaults and consents, which exist before this member is built.
    FakeCalendarLink calendarLink{defaults, consents};
    std::unique_ptr<AddBirthdaysModel> model;

    void SetUp() override
    {
        PersonScreensTest::SetUp();
        writeCard(QStringLiteral("ann.vcf"), QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("Lee"),
                  {QStringLiteral("+1 555 010 0001")});
        writeCard(QStringLiteral("bob.vcf"), QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("Marsh"),
                  {QStringLiteral("+1 555 010 0002")});
        writeCard(QStringLiteral("carla.vcf"), QStringLiteral("carla"), QStringLiteral("Carla"), QStringLiteral("Mendes"),
                  {QStringLiteral("+1 555 010 0003")});
        writeCard(QStringLiteral("dan.vcf"), QStringLiteral("dan"), QStringLiteral("Dan"), QStringLiteral("Ito"),
                  {QStringLiteral("+1 555 010 0004")}, QStringLiteral("1980-07-01"));
        // The store is made after all four cards are written so its first read sees them, and the
        // model needs the store.
        makeCardStore();
        model = std::make_unique<AddBirthdaysModel>(*store, calendarLink, consents);
    }

    // Full names in list order, so a comparison checks order as well as membership.
    static QStringList names(const QList<RawContact>& people)
    {
        QStringList result;
        for (const RawContact& person : people)
            result.append(person.fullName);
        return result;
    }

    // ADD_FAILURE records a failure without ending the test and a default contact is returned, so
    // the caller can go on.
    RawContact missing(const QString& id) const
    {
        for (const RawContact& person : store->missingBirthdays()) {
            if (person.id == id)
                return person;
        }
        ADD_FAILURE() << id.toStdString() << " is not missing a birthday";
        return RawContact();
    }
};

TEST_F(AddBirthdaysTest, TheSearchNarrowsTheListAndTheHeaderCountsEveryone)
{
    struct Case {
        const char* search;
        QStringList names;
        AddBirthdaysModel::EmptyState empty;
    };
    // Search matches part of the full name without regard to case: "ars" finds Marsh, "MEND"
    // Mendes and "e" both Lee and Mendes; "Dan" only matches Dan Ito, who already has a birthday,
    // so the state is noSearchResults.
    const Case cases[] = {
        {"", {QStringLiteral("Ann Lee"), QStringLiteral("Bob Marsh"), QStringLiteral("Carla Mendes")},
         AddBirthdaysModel::EmptyState::none},
        {"ars", {QStringLiteral("Bob Marsh")}, AddBirthdaysModel::EmptyState::none},
        {"MEND", {QStringLiteral("Carla Mendes")}, AddBirthdaysModel::EmptyState::none},
        {"e", {QStringLiteral("Ann Lee"), QStringLiteral("Carla Mendes")}, AddBirthdaysModel::EmptyState::none},
        {"Dan", {}, AddBirthdaysModel::EmptyState::noSearchResults}, // has a birthday already
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        model->setSearch(QString::fromUtf8(c.search));
        EXPECT_EQ(names(model->people()), c.names);
        EXPECT_EQ(model->emptyState(), c.empty);
        // The header counts everyone missing a birthday, whatever the search hides.
        EXPECT_EQ(model->headerText(), QStringLiteral("3 contacts without a birthday"));
    }
}

TEST_F(AddBirthdaysTest, SuggestionsComeOnlyWithCalendarAccess)
{
    calendarLink.found = {{QStringLiteral("bob"), LocalBirthday{2, 29, std::nullopt}}};
    // Showing alone makes no access request, so with no access Bob's detail is his phone number
    // and the sheet has no suggested start.
    model->shown();
    EXPECT_TRUE(model->fromCalendar().isEmpty()) << "access is never asked for on showing";
    EXPECT_EQ(calendarLink.requests, 0);
    EXPECT_TRUE(model->offersCalendarSearch());
    EXPECT_EQ(model->detail(missing(QStringLiteral("bob")))->text, QStringLiteral("+1 555 010 0002"));
    EXPECT_FALSE(model->sheetStart(missing(QStringLiteral("bob"))));

    // Refused: nothing changes and the button stays.
    ASSERT_TRUE(waitFor(model->findInCalendar()));
    EXPECT_TRUE(model->fromCalendar().isEmpty());
    EXPECT_TRUE(model->offersCalendarSearch());

    calendarLink.grants = true;
    // Once granted, Bob's detail becomes a suggestion and the sheet starts on February 29 with no
    // year; Ann is not in found, so she keeps her phone number.
    ASSERT_TRUE(waitFor(model->findInCalendar()));
    EXPECT_FALSE(model->offersCalendarSearch());
    const std::optional<AddBirthdaysModel::Detail> detail = model->detail(missing(QStringLiteral("bob")));
    ASSERT_TRUE(detail);
    EXPECT_TRUE(detail->isSuggestion);
    EXPECT_EQ(detail->text, QStringLiteral("In your calendar: February 29"));
    EXPECT_EQ(model->sheetStart(missing(QStringLiteral("bob"))), (LocalBirthday{2, 29, std::nullopt}));
    EXPECT_EQ(model->detail(missing(QStringLiteral("ann")))->text, QStringLiteral("+1 555 010 0001"));

    // A new screen with access granted looks at once.
    AddBirthdaysModel again(*store, calendarLink, consents);
    again.shown();
    EXPECT_EQ(again.fromCalendar().size(), 1);
}

TEST_F(AddBirthdaysTest, NobodyMissingABirthday)
{
    for (const char* file : {"ann.vcf", "bob.vcf", "carla.vcf"})
        QFile::remove(cardPath(QString::fromLatin1(file)));
    // Only Dan remains and he has a birthday, so the state is everyoneHasOne, the header says 0
    // and no calendar search is offered.
    refresh();
    EXPECT_EQ(model->emptyState(), AddBirthdaysModel::EmptyState::everyoneHasOne);
    EXPECT_EQ(model->headerText(), QStringLiteral("0 contacts without a birthday"));
    EXPECT_FALSE(model->offersCalendarSearch());

    // Without anyone at all, nobody "has a birthday".
    QFile::remove(cardPath(QStringLiteral("dan.vcf")));
    refresh();
    // With no cards at all the state becomes noContacts, not everyoneHasOne.
    EXPECT_EQ(model->emptyState(), AddBirthdaysModel::EmptyState::noContacts);
}

TEST_F(AddBirthdaysTest, ASavedBirthdayGoesOntoTheCardAndThePersonLeavesTheList)
{
    const QByteArray before = readCard(QStringLiteral("ann.vcf"));
    const auto answer = model->save(missing(QStringLiteral("ann")), LocalBirthday{5, 17, 1990});
    ASSERT_TRUE(waitFor(answer));
    // A save answers no text when it succeeded; the failure test below shows a failed save answers
    // its message.
    EXPECT_EQ(answer.result(), std::nullopt);
    ASSERT_TRUE(model->lastSaved());
    EXPECT_EQ(model->lastSaved()->text, QStringLiteral("Added Ann Lee's birthday"));
    EXPECT_FALSE(model->lastSaved()->failed);
    // The store may apply a newer refresh (the card change it noticed) after the save's own.
    EXPECT_TRUE(waitUntil([&] { return model->people().size() == 2; }));
    EXPECT_EQ(names(model->people()), (QStringList{QStringLiteral("Bob Marsh"), QStringLiteral("Carla Mendes")}));
    EXPECT_EQ(model->headerText(), QStringLiteral("2 contacts without a birthday"));
    ASSERT_TRUE(store->contact(QStringLiteral("ann")));
    EXPECT_EQ(store->contact(QStringLiteral("ann"))->birthday, monthDay(5, 17, 1990));
    // The birthday now comes from the card, so it is not marked as kept only locally.
    EXPECT_FALSE(store->contact(QStringLiteral("ann"))->isLocalBirthday);

    // Only the birthday line is new on the card.
    QList<QByteArray> added = readCard(QStringLiteral("ann.vcf")).split('\n');
    // Each line of the old card is removed from the new one; what remains must be exactly one BDAY
    // line with the saved date.
    for (const QByteArray& line : before.split('\n'))
        EXPECT_TRUE(added.removeOne(line)) << "kept: " << line.toStdString();
    ASSERT_EQ(added.size(), 1);
    EXPECT_TRUE(added.first().startsWith("BDAY")) << added.first().toStdString();
    EXPECT_TRUE(added.first().contains("1990-05-17")) << added.first().toStdString();
}

TEST_F(AddBirthdaysTest, ACardThatCannotBeWrittenIsAFailureWithItsReason)
{
    const RawContact bob = missing(QStringLiteral("bob"));
    // With the card gone the write cannot succeed, so the save answers a message and the birthday
    // is kept in the store's local birthdays.
    QFile::remove(cardPath(QStringLiteral("bob.vcf")));
    const auto answer = model->save(bob, LocalBirthday{4, 2, std::nullopt});
    ASSERT_TRUE(waitFor(answer));
    ASSERT_TRUE(answer.result());
    ASSERT_TRUE(model->lastSaved());
    EXPECT_TRUE(model->lastSaved()->failed);
    EXPECT_EQ(model->lastSaved()->text, *answer.result());
    // The message wraps the failure reason between a fixed beginning and ending, so only those two
    // parts are compared.
    EXPECT_TRUE(model->lastSaved()->text.startsWith(QStringLiteral("Couldn't update the contact card (")));
    EXPECT_TRUE(model->lastSaved()->text.endsWith(QStringLiteral("), so the birthday was saved in Quellory only.")));
    EXPECT_EQ(store->localBirthdays().value(QStringLiteral("bob")), (LocalBirthday{4, 2, std::nullopt}));
}

// --- The screen --------------------------------------------------------------------------------------

class AddBirthdaysViewTest : public AddBirthdaysTest {
public:
    std::unique_ptr<AddBirthdaysView> view;

    void SetUp() override
    {
        AddBirthdaysTest::SetUp();
        view = std::make_unique<AddBirthdaysView>(*store, calendarLink, consents);
        // The view is sized and shown so its widgets report visibility and geometry for clicks.
        view->resize(640, 520);
        view->show();
    }

    // The caption over the card of people (shown in capitals, as every card's caption).
    QString header() const { return view->findChild<CardHeader*>(QStringLiteral("sectionHeader"))->title(); }

    // The names the list shows, in its order; none while the list is hidden behind an empty state.
    QStringList rows() const
    {
        QStringList names;
        // The list is hidden while an empty state shows, so no rows are reported then.
        if (!view->list()->isVisible())
            return names;
        for (int row = 0; row < view->list()->model()->rowCount(); ++row)
            names.append(view->list()->model()->index(row, 0).data().toString());
        return names;
    }

    // Returns the first row whose display text equals the name, or an invalid index if none
    // matches.
    QModelIndex row(const QString& name) const
    {
        QAbstractItemModel* model = view->list()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data().toString() == name)
                return model->index(row, 0);
        }
        return {};
    }

    void click(const QString& name)
    {
        const QModelIndex index = row(name);
        ASSERT_TRUE(index.isValid()) << name.toStdString();
        // Scrolling first puts the row inside the viewport, so the click at its centre lands on
        // it.
        view->list()->scrollTo(index);
        QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, view->list()->visualRect(index).center());
    }
};

TEST_F(AddBirthdaysViewTest, PickingAPersonAndSavingMovesThemIntoTheBirthdayList)
{
    calendarLink.grants = true;
    calendarLink.found = {{QStringLiteral("carla"), LocalBirthday{12, 24, std::nullopt}}};
    QTest::mouseClick(button(view.get(), QStringLiteral("Find birthdays in my calendar")), Qt::LeftButton);
    // Lets the reply to the access request be handled before the rows are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(row(QStringLiteral("Carla Mendes")).data(AddBirthdaysView::DetailRole).toString(),
              QStringLiteral("In your calendar: December 24"));
    EXPECT_TRUE(row(QStringLiteral("Carla Mendes")).data(AddBirthdaysView::SuggestionRole).toBool());
    EXPECT_EQ(button(view.get(), QStringLiteral("Find birthdays in my calendar")), nullptr);

    click(QStringLiteral("Carla Mendes"));
    // QPointer turns null when the sheet is destroyed, which is how the wait below sees it close
    // after Save.
    QPointer<BirthdayEntrySheet> sheet = view->findChild<BirthdayEntrySheet*>();
    ASSERT_FALSE(sheet.isNull());
    EXPECT_EQ(sheet->model().birthday(), (LocalBirthday{12, 24, std::nullopt})) << "starts on the suggestion";
    QTest::mouseClick(button(sheet, QStringLiteral("Save")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet.isNull(); }));

    EXPECT_TRUE(showsText(view.get(), QStringLiteral("Added Carla Mendes's birthday")));
    // The list is rebuilt when the store's refresh after the write comes back, which may take a while on a
    // busy machine.
    EXPECT_TRUE(waitUntil([&] { return rows().size() == 2; })) << rows().size();
    EXPECT_FALSE(rows().contains(QStringLiteral("Carla Mendes")));
    EXPECT_EQ(header(), QStringLiteral("2 contacts without a birthday"));
    EXPECT_TRUE(store->contact(QStringLiteral("carla"))) << "now on the birthday list";
    EXPECT_TRUE(readCard(QStringLiteral("carla.vcf")).contains("-12-24")) << "on the card";
}

TEST_F(AddBirthdaysViewTest, AFailedSaveIsShownAsAFailureAndTheSheetStays)
{
    click(QStringLiteral("Bob Marsh"));
    QPointer<BirthdayEntrySheet> sheet = view->findChild<BirthdayEntrySheet*>();
    ASSERT_FALSE(sheet.isNull());
    // With no suggestion the sheet starts on January 1 with no year; index 3 of the month box is
    // April.
    EXPECT_EQ(sheet->model().birthday(), (LocalBirthday{1, 1, std::nullopt}));
    named<QComboBox>(sheet, QStringLiteral("month"))->setCurrentIndex(3);
    // Removing the card after the sheet opened makes the save fail once Save is clicked.
    QFile::remove(cardPath(QStringLiteral("bob.vcf")));
    QTest::mouseClick(button(sheet, QStringLiteral("Save")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isSaving(); }));

    // After a failure the sheet stays open and keeps the chosen month.
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(named<QComboBox>(sheet, QStringLiteral("month"))->currentText(), QStringLiteral("April"));
    const std::optional<AddBirthdaysModel::Outcome> outcome = view->model().lastSaved();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->failed);
    EXPECT_TRUE(showsText(view.get(), outcome->text));
    // The symbols beside the visible outcome: the warning, never the success mark.
    QStringList symbols;
    // For each visible outcome label, collects the accessible names of the labels beside it, so
    // only the warning symbol may be found.
    for (QLabel* label : view->findChildren<QLabel*>(QStringLiteral("lastSaved"))) {
        if (!label->isVisible())
            continue;
        for (QLabel* sibling : label->parentWidget()->findChildren<QLabel*>()) {
            if (!sibling->accessibleName().isEmpty())
                symbols.append(sibling->accessibleName());
        }
    }
    EXPECT_EQ(symbols, QStringList{QStringLiteral("exclamationmark.triangle.fill")});
}

// A very long name is cut: in the smallest window the list never scrolls sideways and every row keeps its
// "+" at the end, drawn the same as beside a short name; the row still reads the whole name to a screen
// reader, and every button of the screen stays in view.
TEST_F(AddBirthdaysViewTest, ALongNameKeepsThePlusInViewAtTheSmallestWindow)
{
    // Eighty W characters make the name far wider than the smallest window.
    const QString longName = QStringLiteral("Aaron ") + QString(80, QLatin1Char('W')) + QStringLiteral(" Long");
    writeCard(QStringLiteral("long.vcf"), QStringLiteral("long"), QStringLiteral("Aaron"),
              QString(80, QLatin1Char('W')) + QStringLiteral(" Long"), {QStringLiteral("+1 555 010 0009")});
    refresh();
    // The first view is destroyed so only the screen built inside the main window is looked at.
    view.reset();
    InMainWindow window(*store, [this] { return new AddBirthdaysView(*store, calendarLink, consents); });
    auto* screen = qobject_cast<AddBirthdaysView*>(window.page());
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(LayoutCheck::fitsAt(window.window.get()));
    EXPECT_TRUE(LayoutCheck::actionButtonsInView(window.window.get()));
    QListView* list = screen->list();
    const auto row = [list](const QString& name) {
        QAbstractItemModel* model = list->model();
        for (int i = 0; i < model->rowCount(); ++i) {
            if (model->index(i, 0).data().toString() == name)
                return model->index(i, 0);
        }
        return QModelIndex();
    };
    const QModelIndex longRow = row(longName);
    const QModelIndex shortRow = row(QStringLiteral("Bob Marsh"));
    ASSERT_TRUE(longRow.isValid() && shortRow.isValid());
    // A maximum of 0 means the list has nothing to scroll sideways.
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(longRow.data(Qt::AccessibleTextRole).toString(), longName);
    const QImage image = list->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const auto plus = [&](const QModelIndex& index) {
        const QRect area = list->visualRect(index);
        EXPECT_TRUE(list->viewport()->rect().contains(area)) << "the whole row shows";
        // Crops a strip 40 pixels wide ending 4 pixels before the row's right edge, 12 pixels in
        // from top and bottom; equal images mean the "+" is drawn the same for a long and a short
        // name.
        return image.copy(QRect(area.right() - 44, area.top() + 12, 40, area.height() - 24));
    };
    EXPECT_EQ(plus(longRow), plus(shortRow));
    saveInBothAppearances(window.window.get(), QStringLiteral("add-birthdays-minimum-size"));
}

TEST_F(AddBirthdaysViewTest, EmptyStates)
{
    // "zz" matches no name, so the list hides, the no-results text quotes the search, and the
    // header still counts all three.
    QTest::keyClicks(named<QLineEdit>(view.get(), QStringLiteral("search")), QStringLiteral("zz"));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(showsText(view.get(), QStringLiteral("No Results for \u201Czz\u201D")));
    EXPECT_EQ(header(), QStringLiteral("3 contacts without a birthday"));

    for (const char* file : {"ann.vcf", "bob.vcf", "carla.vcf"})
        QFile::remove(cardPath(QString::fromLatin1(file)));
    refresh();
    // Only Dan remains and has a birthday, so "Everyone has a birthday" shows and the calendar
    // button is gone.
    EXPECT_TRUE(showsText(view.get(), QStringLiteral("Everyone has a birthday")));
    EXPECT_FALSE(showsText(view.get(), QStringLiteral("No contacts yet")));
    EXPECT_EQ(header(), QStringLiteral("0 contacts without a birthday"));
    EXPECT_EQ(button(view.get(), QStringLiteral("Find birthdays in my calendar")), nullptr);

    QFile::remove(cardPath(QStringLiteral("dan.vcf")));
    refresh();
    // With no contacts left the message changes to "No contacts yet" and the other one disappears.
    EXPECT_TRUE(showsText(view.get(), QStringLiteral("No contacts yet")));
    EXPECT_FALSE(showsText(view.get(), QStringLiteral("Everyone has a birthday")));
}

TEST_F(AddBirthdaysViewTest, Screenshot)
{
    calendarLink.grants = true;
    calendarLink.found = {{QStringLiteral("bob"), LocalBirthday{2, 29, std::nullopt}}};
    // The screenshot shows both a calendar suggestion for Bob and the success line for Ann's saved
    // birthday.
    ASSERT_TRUE(waitFor(view->model().findInCalendar()));
    ASSERT_TRUE(waitFor(view->model().save(missing(QStringLiteral("ann")), LocalBirthday{7, 1, 1980})));
    view->resize(700, 560);
    saveInBothAppearances(view.get(), QStringLiteral("add-birthdays"));
}

} // namespace
