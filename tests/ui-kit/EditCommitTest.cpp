// Values change only when the user means them: the wheel scrolls past fields it is not in, date and time
// fields hand on whole values, and a message held back while it could be sent is written once the edit ends.

#include "ui-kit/DateTimeCommit.h"
#include "ui-kit/MessageCommit.h"
#include "ui-kit/StoredText.h"
#include "ui-kit/TimeField.h"
#include "ui-kit/WheelGuard.h"
#include "support/WheelTesting.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// --- The wheel ---------------------------------------------------------------------------------------------

// A page taller than its window, with one field of every kind in the middle of it.
struct ScrolledPage {
    // Owns the content widget once setWidget is called, and the layout reparents every field to
    // that content, so the raw pointers below are deleted along with the scroll area.
    QScrollArea scroll;
    QWidget* content = new QWidget;
    QLineEdit* elsewhere = new QLineEdit; // somewhere for the focus to be
    QTimeEdit* time = new QTimeEdit(QTime(10, 0));
    TimeField* typedTime = new TimeField;
    QDateEdit* date = new QDateEdit(QDate(2026, 7, 10));
    QDateTimeEdit* dateTime = new QDateTimeEdit(QDateTime(QDate(2026, 7, 10), QTime(10, 0)));
    QSpinBox* spin = new QSpinBox;
    QDoubleSpinBox* doubleSpin = new QDoubleSpinBox;
    QComboBox* menu = new QComboBox;
    QComboBox* editableMenu = new QComboBox;

    ScrolledPage()
    {
        // Installed before any wheel turns; both wheel tests rely on it to decide, by focus,
        // whether a field or the page takes the wheel.
        WheelGuard::install();
        auto* layout = new QVBoxLayout(content);
        // The spacing above (600) and below (1200) makes the content far taller than the 300-high
        // window, so the page can still scroll at every field and a missing scroll shows up.
        layout->addSpacing(600);
        layout->addWidget(elsewhere);
        // Starting the spin boxes at 5 rather than the default 0 leaves room to step either way,
        // so the bottom of the range never swallows a step.
        spin->setValue(5);
        doubleSpin->setValue(5);
        for (QComboBox* box : {menu, editableMenu}) {
            // Three items give each combo box somewhere to step to from its first item.
            box->addItems({QStringLiteral("No one"), QStringLiteral("Family"), QStringLiteral("Work")});
        }
        // An editable combo box holds a line edit inside it, so it is checked as a kind of its
        // own.
        editableMenu->setEditable(true);
        for (QWidget* field : fields())
            layout->addWidget(field);
        layout->addSpacing(1200);
        scroll.setWidget(content);
        scroll.setWidgetResizable(true);
        scroll.resize(400, 300);
        scroll.show();
        scroll.activateWindow();
        // Focus and wheel delivery need an active window; without one the expectations that follow
        // mean nothing.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&scroll));
    }

    // elsewhere is left out because it is only the place that focus moves to.
    QList<QWidget*> fields() const { return {time, typedTime, date, dateTime, spin, doubleSpin, menu, editableMenu}; }

    // QDateTimeEdit is tested before QAbstractSpinBox because it derives from it; its ISO date and
    // time capture the whole value, not just the sections on show.
    static QString valueOf(QWidget* field)
    {
        if (auto* edit = qobject_cast<QDateTimeEdit*>(field))
            return edit->dateTime().toString(Qt::ISODate);
        if (auto* box = qobject_cast<QAbstractSpinBox*>(field))
            return box->text();
        return qobject_cast<QComboBox*>(field)->currentText();
    }
};

TEST(WheelGuard, AFieldWithoutFocusPassesTheWheelToThePage)
{
    ScrolledPage page;
    for (QWidget* field : page.fields()) {
        SCOPED_TRACE(field->metaObject()->className());
        // Focus moves away on every pass, so the field under the wheel never holds it.
        page.elsewhere->setFocus();
        // The 100-pixel margin keeps the field in the viewport with page above and below it, so
        // the wheel lands on the field and the page has room to scroll.
        page.scroll.ensureWidgetVisible(field, 0, 100);
        const QString before = ScrolledPage::valueOf(field);
        const int scrolled = page.scroll.verticalScrollBar()->value();
        // One notch with a negative delta, which on the page raises the scroll bar value, as the
        // check below expects.
        WheelTesting::turn(field, -1);
        EXPECT_EQ(ScrolledPage::valueOf(field), before) << "the value stays";
        EXPECT_GT(page.scroll.verticalScrollBar()->value(), scrolled) << "the page scrolls on";
        EXPECT_FALSE(field->hasFocus()) << "the wheel gives no focus";
    }
}

TEST(WheelGuard, AFocusedFieldStepsItsValue)
{
    ScrolledPage page;
    for (QWidget* field : page.fields()) {
        SCOPED_TRACE(field->metaObject()->className());
        page.scroll.ensureWidgetVisible(field, 0, 100);
        field->setFocus();
        // An assertion, so a field that will not take focus stops the test instead of being
        // reported as not stepping.
        ASSERT_TRUE(field->hasFocus());
        const QString before = ScrolledPage::valueOf(field);
        const int scrolled = page.scroll.verticalScrollBar()->value();
        WheelTesting::turn(field, -1);
        EXPECT_NE(ScrolledPage::valueOf(field), before) << "one notch steps the value";
        // A focused field uses up the wheel, so the page must not move as well.
        EXPECT_EQ(page.scroll.verticalScrollBar()->value(), scrolled) << "the page stays";
    }
}

// --- Dates and times typed key by key -------------------------------------------------------------------

struct TypedCase {
    const char* name;
    // Supplies both the short display format and the locale of the field that fieldFor builds.
    QLocale locale;
    bool isTime;
    QString start;  // the value shown before typing, as ISO text
    QDateTimeEdit::Section section; // chosen before typing
    QString keys;   // typed one by one
    QString whole;  // the value once the typing is interpreted, as ISO text
};

class TypedDateTime : public ::testing::TestWithParam<TypedCase> {};

// Builds a QTimeEdit or QDateEdit shown in the locale's short format and set to c.start; the
// format is set before the value, so the value is shown in that format.
std::unique_ptr<QDateTimeEdit> fieldFor(const TypedCase& c)
{
    std::unique_ptr<QDateTimeEdit> field;
    if (c.isTime) {
        field = std::make_unique<QTimeEdit>();
        field->setDisplayFormat(c.locale.timeFormat(QLocale::ShortFormat));
        field->setTime(QTime::fromString(c.start, Qt::ISODate));
    } else {
        field = std::make_unique<QDateEdit>();
        field->setDisplayFormat(c.locale.dateFormat(QLocale::ShortFormat));
        field->setDate(QDate::fromString(c.start, Qt::ISODate));
    }
    field->setLocale(c.locale);
    return field;
}

// Hours and minutes only, to match the cases' whole strings, which carry no seconds.
QString isoOf(const QDateTimeEdit* field, bool isTime)
{
    return isTime ? field->time().toString(QStringLiteral("HH:mm")) : field->date().toString(Qt::ISODate);
}

TEST_P(TypedDateTime, NothingIsHandedOnBeforeReturnThenTheWholeValueOnce)
{
    const TypedCase& c = GetParam();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // field is declared after window, so it is destroyed first and leaves the window before the
    // window deletes the children it still owns.
    auto field = fieldFor(c);
    auto* other = new QLineEdit;
    layout->addWidget(field.get());
    layout->addWidget(other);
    QList<QString> committed;
    // The slot formats the value it is handed, not the field, so it checks what DateTimeCommit
    // delivers.
    DateTimeCommit::attach(field.get(), [&](const QDateTime& value) {
        committed << (c.isTime ? value.time().toString(QStringLiteral("HH:mm")) : value.date().toString(Qt::ISODate));
    });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    // Selecting the section first makes typing start at the hour or the day instead of wherever
    // the cursor happens to be.
    field->setSelectedSection(c.section);
    for (const QChar key : c.keys) {
        // Keys go one at a time so that each partial value can be checked as not handed on.
        QTest::keyClicks(field.get(), QString(key));
        EXPECT_TRUE(committed.isEmpty()) << "after typing '" << QString(key).toStdString() << "'";
        EXPECT_TRUE(DateTimeCommit::isTyping(field.get()));
        // A store echo of the old value while typing leaves the typing alone.
        if (c.isTime)
            DateTimeCommit::show(field.get(), QTime::fromString(c.start, Qt::ISODate));
        else
            DateTimeCommit::show(field.get(), QDate::fromString(c.start, Qt::ISODate));
    }
    // Return ends the typing: exactly one commit of the interpreted value is expected, and the
    // field must show that value as well.
    QTest::keyClick(field.get(), Qt::Key_Return);
    EXPECT_EQ(committed, QList<QString>{c.whole});
    EXPECT_EQ(isoOf(field.get(), c.isTime), c.whole);

    // Leaving the field after that hands on nothing more; the arrows hand on each whole step.
    other->setFocus();
    EXPECT_EQ(committed.size(), 1);
    field->setFocus();
    // An arrow step is already a whole value, so it is handed on at once and the count goes from 1
    // to 2.
    QTest::keyClick(field.get(), Qt::Key_Down);
    EXPECT_EQ(committed.size(), 2);
}

TEST_P(TypedDateTime, LeavingTheFieldOrHidingItEndsTheEdit)
{
    const TypedCase& c = GetParam();
    // Each pass builds a fresh window and field, so the first pass leaves nothing behind for the
    // second.
    for (const bool byHiding : {false, true}) {
        SCOPED_TRACE(byHiding ? "hidden" : "focus left");
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto field = fieldFor(c);
        auto* other = new QLineEdit;
        layout->addWidget(field.get());
        layout->addWidget(other);
        QList<QString> committed;
        // The slot records what the field shows when it is called, so the commit must come after
        // the field holds the interpreted value.
        DateTimeCommit::attach(field.get(), [&](const QDateTime&) { committed << isoOf(field.get(), c.isTime); });
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        field->setSelectedSection(c.section);
        // All the keys go at once here; the per-key checks are in the test above.
        QTest::keyClicks(field.get(), c.keys);
        EXPECT_TRUE(committed.isEmpty());
        // Both ways of ending the edit must hand on the whole value exactly once.
        if (byHiding)
            window.hide();
        else
            other->setFocus();
        EXPECT_EQ(committed, QList<QString>{c.whole});
    }
}

// Each case starts from a value that differs from the result, so a commit of the start value would
// fail: 13:00 and 09:00 both become 10:30, and 13 July becomes 31 July. The generator names each
// instance after its name field, which gtest requires to be made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Locales, TypedDateTime,
    ::testing::Values(
        // "h:mm AP": typing 10 passes through 1, which must never be stored as 1:00 PM.
        TypedCase{"time12h", QLocale(QLocale::English, QLocale::UnitedStates), true, "13:00", QDateTimeEdit::HourSection,
                  "1030am", "10:30"},
        TypedCase{"time24h", QLocale(QLocale::German, QLocale::Germany), true, "09:00", QDateTimeEdit::HourSection,
                  "10:30", "10:30"},
        // "M/d/yy" and "dd.MM.yy": the day 31 passes through 3.
        TypedCase{"dateUS", QLocale(QLocale::English, QLocale::UnitedStates), false, "2026-07-13",
                  QDateTimeEdit::DaySection, "31", "2026-07-31"},
        TypedCase{"dateDE", QLocale(QLocale::German, QLocale::Germany), false, "2026-07-13", QDateTimeEdit::DaySection,
                  "31", "2026-07-31"}),
    [](const ::testing::TestParamInfo<TypedCase>& info) { return std::string(info.param.name); });

// --- Messages held while they could be sent --------------------------------------------------------------

TEST(MessageCommit, WritesEveryKeyUnlessHeldThenOnceWhenTheEditEnds)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* editor = new QPlainTextEdit;
    auto* other = new QLineEdit;
    layout->addWidget(editor);
    layout->addWidget(other);
    // The predicate reads this on every change, so flipping it partway through switches holding on
    // and off.
    bool hold = false;
    QStringList written;
    // The first function answers whether to hold back; the second receives the whole text to
    // write.
    MessageCommit::attach(editor, [&hold] { return hold; }, [&written](const QString& text) { written << text; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("Hi"));
    // When not held, each keystroke writes the full text so far: "H", then "Hi".
    EXPECT_EQ(written, (QStringList{QStringLiteral("H"), QStringLiteral("Hi")})) << "not held: every key";

    written.clear();
    hold = true;
    QTest::keyClicks(editor, QStringLiteral(" Ann"));
    // While held, nothing is written as " Ann" is typed, and the editor reports that it is
    // holding.
    EXPECT_TRUE(written.isEmpty());
    EXPECT_TRUE(MessageCommit::isHolding(editor));
    // The store still holds "Hi", and showing that value must not overwrite the held text.
    showStoredText(editor, QStringLiteral("Hi"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Hi Ann")) << "an echo of the store keeps the typing";
    // Losing focus ends the edit, so the held text is written once and holding stops.
    other->setFocus();
    EXPECT_EQ(written, QStringList{QStringLiteral("Hi Ann")});
    EXPECT_FALSE(MessageCommit::isHolding(editor));

    written.clear();
    editor->setFocus();
    // hold is still true, so "!" is held back until the window hides.
    QTest::keyClicks(editor, QStringLiteral("!"));
    window.hide();
    EXPECT_EQ(written, QStringList{QStringLiteral("Hi Ann!")}) << "the page closing ends the edit";
}

} // namespace
