// The sent history on screen: empty state, live rows, Clear, and its pictures.

#include "app/FirstRunFixture.h"
#include "app/MainView.h"
#include "screens/birthdays/HistoryView.h"
#include "store/AppStoreTestFixture.h"
#include "support/InMainWindow.h"
#include "support/LayoutCheck.h"
#include "ui-kit/FriendlyEmpty.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Widget tests for the sent history view over a store with three contacts all born on March 5, two
// of them with a mobile. show builds the view at 540 by 520 and lets pending events run. textFor
// picks a contact's due text, and settles waits for the view's rebuilt signal after a store
// change. Tests cover the empty state, a new attempt arriving while shown, the Clear confirmation,
// a confirmed Clear, layout at the smallest window and saved pictures.
class HistoryViewTest : public StoreTest {
public:
    std::unique_ptr<AppStore> store;
    std::unique_ptr<HistoryView> view;

    void SetUp() override
    {
        StoreTest::SetUp();
        store = makeStore();
        loadContacts(*store, {rawContact("ann", "Ann Lee", monthDay(3, 5)),
                              rawContact("bob", "Bob Stone", monthDay(3, 5), {mobile("+1 555 010 0002")}),
                              rawContact("cy", "Cy Moss-Fairweather", monthDay(3, 5), {mobile("+1 555 010 0003")})});
    }

    void TearDown() override
    {
        // The view is built on the store, so it goes before the base teardown runs.
        view.reset();
        StoreTest::TearDown();
    }

    void show()
    {
        view = std::make_unique<HistoryView>(*store);
        view->resize(540, 520);
        view->show();
        // Lets the show and first layout finish before the test inspects widgets.
        QCoreApplication::processEvents();
    }

    AppStore::DueText textFor(const QString& id) const
    {
        for (const AppStore::DueText& text : store->dueTexts(clock.now(), true)) {
            if (text.contact.id == id)
                return text;
        }
        // A missing contact fails the test but returns an empty text, so the caller keeps running
        // instead of crashing.
        ADD_FAILURE() << id.toStdString();
        return {};
    }

    bool settles()
    {
        // The spy counts only rebuilds emitted after it exists. Callers make the change first and
        // rely on the rebuild arriving later through the event loop.
        QSignalSpy rebuilt(view.get(), &HistoryView::rebuilt);
        return waitUntil([&] { return rebuilt.count() > 0; });
    }
};

TEST_F(HistoryViewTest, EmptyLogShowsOnlyTheEmptyState)
{
    show();
    EXPECT_TRUE(view->emptyState()->isVisible());
    EXPECT_EQ(view->emptyState()->title(), "Nothing sent yet");
    EXPECT_FALSE(view->clearButton()->isVisible());
    EXPECT_TRUE(view->rows().isEmpty());
}

TEST_F(HistoryViewTest, NewAttemptAddsOneRowOnTopAndKeepsTheOthers)
{
    // The first row is kept by pointer to check later that it survives the update.
    store->recordSend(textFor("ann"), true, std::nullopt, clock.now());
    show();
    ASSERT_EQ(view->rows().size(), 1);
    QWidget* annsRow = view->rows().first();

    clock.advance(60);
    // Bob's failed attempt a minute later lands while the view is open, with no new show.
    store->recordSend(textFor("bob"), false, QString("Messages couldn't send the text."), clock.now());
    ASSERT_TRUE(settles());
    ASSERT_EQ(view->rows().size(), 2);
    // The same widget now at index 1 means the old row was kept and the new one put above it, not
    // the whole list rebuilt.
    EXPECT_EQ(view->rows().at(1), annsRow);
    EXPECT_TRUE(showsText(view->rows().at(0), "Messages couldn't send the text."));
    EXPECT_TRUE(showsText(view->rows().at(0), "Bob Stone"));
    EXPECT_TRUE(view->clearButton()->isVisible());
}

TEST_F(HistoryViewTest, ClearAsksFirstAndCancelKeepsEverything)
{
    store->recordSend(textFor("ann"), true, std::nullopt, clock.now());
    show();
    // Cancel is tried once by its button and once by Escape. Each must close the question and
    // leave the log and the row as they were.
    for (bool viaEscape : {false, true}) {
        view->clearButton()->click();
        QMessageBox* question = view->clearConfirmation();
        ASSERT_TRUE(question);
        EXPECT_EQ(question->defaultButton(), question->button(QMessageBox::Cancel)) << "Return must not wipe it";
        if (viaEscape)
            QTest::keyClick(question, Qt::Key_Escape);
        else
            question->button(QMessageBox::Cancel)->click();
        // Lets the dialog close before checking it is gone.
        QCoreApplication::processEvents();
        EXPECT_FALSE(view->clearConfirmation());
        EXPECT_EQ(store->sentLog().size(), 1);
        EXPECT_EQ(view->rows().size(), 1);
    }
}

TEST_F(HistoryViewTest, ClearEmptiesTheScreenOnceConfirmed)
{
    store->recordSend(textFor("ann"), true, std::nullopt, clock.now());
    show();
    view->clearButton()->click();
    ASSERT_TRUE(view->clearConfirmation());
    // The confirming button is found by its object name; clicking it empties the log, and the view
    // then rebuilds.
    view->clearConfirmation()->findChild<QPushButton*>("confirmClear")->click();
    ASSERT_TRUE(settles());
    EXPECT_TRUE(view->rows().isEmpty());
    EXPECT_TRUE(view->emptyState()->isVisible());
    EXPECT_FALSE(view->clearButton()->isVisible());
    EXPECT_TRUE(store->sentLog().isEmpty());
}

TEST_F(HistoryViewTest, AtTheSmallestWindow)
{
    // Each call makes a new main window with the history as its screen, so the empty list and the
    // full list are each measured fresh.
    const auto window = [this] {
        return std::make_unique<InMainWindow>(*store, [this] { return new HistoryView(*store); });
    };
    EXPECT_TRUE(LayoutCheck::fitsAt(window()->window.get()));
    AppStore::DueText text = textFor("cy");
    // An overlong name and message force wrapping at the smallest width.
    text.contact.fullName = "Cyrillia Maximiliana Moss-Fairweather-Montgomery of the Long Name";
    text.message = "Happy birthday, Cyrillia! A long message that has to wrap at this width, at least once, maybe twice.";
    // Eight attempts at one time, with even i as a success: four sent and four failed, each
    // passing the long error text.
    for (int i = 0; i < 8; ++i)
        store->recordSend(text, i % 2 == 0, QString("Messages couldn't send the text because the service is not "
                                                    "answering on this computer."), clock.now());
    const auto full = window();
    EXPECT_TRUE(LayoutCheck::fitsAt(full->window.get()));
    EXPECT_TRUE(LayoutCheck::actionButtonsInView(full->window.get())) << "Clear stays in view over a long list";
    saveInBothAppearances(full->window.get(), "sent-history-minimum-size");
}

TEST_F(HistoryViewTest, Pictures)
{
    // Four attempts 90, 300 and 60 seconds apart give rows with different times. They include a
    // success, a failure without and with an error, and a second attempt for Cy.
    store->recordSend(textFor("ann"), true, std::nullopt, clock.now());
    clock.advance(90);
    store->recordSend(textFor("bob"), false, std::nullopt, clock.now());
    clock.advance(300);
    store->recordSend(textFor("cy"), false, QString("Messages couldn't send the text."), clock.now());
    clock.advance(60);
    store->recordSend(textFor("cy"), true, std::nullopt, clock.now());
    show();
    saveInBothAppearances(view.get(), "sent-history");
}

} // namespace
