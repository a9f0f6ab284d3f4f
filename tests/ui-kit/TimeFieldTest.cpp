// Times typed as people type them: what each text reads as, and a time field that hands on exactly the time
// typed, once, when the edit ends, whatever keys, steps and wheel notches came before.

#include "ui-kit/TimeField.h"
#include "ui-kit/TimeText.h"
#include "support/WheelTesting.h"

#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Fixed locales keep the cases independent of the machine's own locale: US English writes a
// 12-hour clock with AM and PM, German a 24-hour one.
const QLocale us(QLocale::English, QLocale::UnitedStates);
const QLocale de(QLocale::German, QLocale::Germany);

// --- Reading --------------------------------------------------------------------------------------------

struct ReadCase {
    QLocale locale;
    QString text;
    // Acceptable for a whole time, Intermediate for a text that could still become one, Invalid
    // otherwise.
    QValidator::State state;
    QString time; // "HH:mm" when the text is a whole time
};

// gtest calls this to print a case in failure messages, showing the locale and the text instead of
// raw bytes.
void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << c.locale.name().toStdString() << " \"" << c.text.toStdString() << '"';
}

class TimeTextReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TimeTextReading, ReadsWhatPeopleType)
{
    const ReadCase& c = GetParam();
    const TimeText::Reading reading = TimeText(c.locale).read(c.text);
    EXPECT_EQ(reading.state, c.state);
    // When no time is read, the empty string stands for it, matching the empty expected time of
    // partial and invalid cases.
    EXPECT_EQ(reading.time ? reading.time->toString(QStringLiteral("HH:mm")) : QString(), c.time);
}

// Short names keep the table of cases readable.
constexpr auto whole = QValidator::Acceptable;
constexpr auto partly = QValidator::Intermediate;
constexpr auto no = QValidator::Invalid;

// Cases are named by index, since texts with spaces, colons and dots cannot form gtest names.
INSTANTIATE_TEST_SUITE_P(
    Texts, TimeTextReading,
    ::testing::Values(
        // As people write them in US English.
        ReadCase{us, "10:30 AM", whole, "10:30"}, ReadCase{us, "10:30 am", whole, "10:30"},
        ReadCase{us, "10:30am", whole, "10:30"}, ReadCase{us, "10:30a", whole, "10:30"},
        ReadCase{us, "10:30 a.m.", whole, "10:30"}, ReadCase{us, "10:30 p.m.", whole, "22:30"},
        ReadCase{us, QStringLiteral("10:30\u202FPM"), whole, "22:30"}, ReadCase{us, "1030p", whole, "22:30"},
        ReadCase{us, "930", whole, "09:30"}, ReadCase{us, "  9:05 pm ", whole, "21:05"},
        ReadCase{us, "10", whole, "10:00"}, ReadCase{us, "10p", whole, "22:00"},
        ReadCase{us, "12:15 AM", whole, "00:15"}, ReadCase{us, "12 pm", whole, "12:00"},
        // Without AM or PM a time reads as 24-hour.
        ReadCase{us, "22:30", whole, "22:30"}, ReadCase{us, "0:05", whole, "00:05"},
        // On the way to a time: taken only when whole.
        ReadCase{us, "", partly, ""}, ReadCase{us, "1", whole, "01:00"}, ReadCase{us, "10:", partly, ""},
        ReadCase{us, "10:3", partly, ""}, ReadCase{us, "10:30 p.", whole, "22:30"},
        ReadCase{us, "24", partly, ""}, // on the way to 2:45
        // Never a time.
        ReadCase{us, "99", no, ""}, ReadCase{us, "25:00", no, ""}, ReadCase{us, "10:75", no, ""},
        ReadCase{us, "10:7", no, ""}, ReadCase{us, "13:00 PM", no, ""}, ReadCase{us, "10:30 x", no, ""},
        ReadCase{us, "noon", no, ""}, ReadCase{us, "10:30:15", no, ""}, ReadCase{us, "12345", no, ""},
        // German.
        ReadCase{de, "10:30", whole, "10:30"}, ReadCase{de, "10.30", whole, "10:30"},
        ReadCase{de, "1030", whole, "10:30"}, ReadCase{de, "9", whole, "09:00"}, ReadCase{de, "21:45", whole, "21:45"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::to_string(info.index); });

TEST(TimeText, WritesTheLocalesHoursAndMinutesWithPlainSpaces)
{
    EXPECT_EQ(TimeText(us).format(QTime(9, 0)), QStringLiteral("9:00 AM"));
    EXPECT_EQ(TimeText(us).format(QTime(22, 30)), QStringLiteral("10:30 PM"));
    EXPECT_EQ(TimeText(de).format(QTime(9, 0)), QStringLiteral("09:00"));
    // What the field writes, it reads back as the same time.
    for (const QLocale& locale : {us, de, QLocale(QLocale::French, QLocale::France), QLocale(QLocale::Japanese)}) {
        const TimeText text(locale);
        // Midnight and noon are the times a 12-hour clock writes as 12, and 23:59 is the last
        // minute of the day.
        for (const QTime time : {QTime(0, 0), QTime(9, 5), QTime(12, 0), QTime(23, 59)})
            EXPECT_EQ(text.read(text.format(time)).time, time) << locale.name().toStdString() << ' '
                                                               << text.format(time).toStdString();
    }
}

// --- Editing --------------------------------------------------------------------------------------------

// A field holding `start`, focused in a window with somewhere else for the focus to go.
struct FieldWindow {
    // The layout built in the constructor makes the field and the other line edit children of
    // window, so they are deleted with it.
    QWidget window;
    TimeField* field = new TimeField;
    QLineEdit* elsewhere = new QLineEdit;
    // Every time sent by timeEdited, in order; the tests expect at most one.
    QList<QTime> handedOn;

    FieldWindow(const QLocale& locale, QTime start)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(elsewhere);
        field->setLocale(locale);
        field->setTime(start);
        QObject::connect(field, &TimeField::timeEdited, [this](const QTime& time) { handedOn.append(time); });
        window.show();
        window.activateWindow();
        // QTest key events need an active window for focus to land.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // Reached with the keyboard, as people tab into a form.
        elsewhere->setFocus();
        // Backtab from the line edit moves focus back to the field, the widget before it in the
        // tab order.
        QTest::keyClick(elsewhere, Qt::Key_Backtab);
        EXPECT_TRUE(field->hasFocus());
    }

    // The text in the field's first QLineEdit child, which can differ from time() while an edit is
    // open.
    QString shown() const { return field->findChild<QLineEdit*>()->text(); }
    void select(TimeText::Part part) const
    {
        QLineEdit* edit = field->findChild<QLineEdit*>();
        // The spans come from reading the text as shown now; if no span matches the part, the
        // selection is left as it was.
        for (const TimeText::Span& span : TimeText(field->locale()).read(edit->text()).spans) {
            if (span.part == part)
                edit->setSelection(span.start, span.length);
        }
    }
};

// The four ways an edit can end: Return, focus moving away, the window hiding, or Escape.
enum class End { returnKey, focusLeaves, hidden, escape };

struct EditCase {
    const char* name;
    QLocale locale;
    QTime start;
    std::function<void(FieldWindow&)> edit; // nothing may be handed on during it
    End end;
    std::optional<QTime> handedOn; // once, when the edit ends
};

void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

class TimeFieldEdits : public ::testing::TestWithParam<EditCase> {};

// Builds an edit step: run before, type each character of typed, then press each key in after,
// checking after every one that nothing has been handed on yet.
std::function<void(FieldWindow&)> keys(std::function<void(FieldWindow&)> before, QString typed,
                                       QList<Qt::Key> after = {})
{
    return [=](FieldWindow& w) {
        if (before)
            before(w);
        // One character per keyClicks call lets the check run between characters.
        for (const QChar key : typed) {
            QTest::keyClicks(w.field, QString(key));

            EXPECT_TRUE(w.handedOn.isEmpty()) << "after '" << QString(key).toStdString() << "'";
        }
        for (Qt::Key key : after) {
            QTest::keyClick(w.field, key);
            EXPECT_TRUE(w.handedOn.isEmpty()) << "after key " << key;
            // Keys like Tab must not move focus out of the field during an edit.
            EXPECT_TRUE(w.field->hasFocus()) << "the key moves inside the field";
        }
    };
}

std::function<void(FieldWindow&)> hourChosen()
{
    return [](FieldWindow& w) { w.select(TimeText::Part::hour); };
}

std::function<void(FieldWindow&)> allChosen()
{
    return [](FieldWindow& w) { QTest::keyClick(w.field, Qt::Key_A, Qt::ControlModifier); };
}

// Each case builds the window, runs its edit, ends it in one of the four ways, then checks the
// hand-off, the stored time and the shown text.
TEST_P(TimeFieldEdits, HandsOnTheTimeTypedOnceWhenTheEditEnds)
{
    const EditCase& c = GetParam();
    FieldWindow w(c.locale, c.start);
    c.edit(w);
    // Nothing may be handed on before the edit ends, and time() keeps the start value until then.
    EXPECT_TRUE(w.handedOn.isEmpty()) << "nothing before the edit ends";
    EXPECT_EQ(w.field->time(), c.start) << "the value stays until then";
    switch (c.end) {
    case End::returnKey: QTest::keyClick(w.field, Qt::Key_Return); break;
    case End::focusLeaves: w.elsewhere->setFocus(); break;
    case End::hidden: w.window.hide(); break;
    case End::escape: QTest::keyClick(w.field, Qt::Key_Escape); break;
    }
    // Exactly one time when the case expects one, otherwise none.
    EXPECT_EQ(w.handedOn, c.handedOn ? QList<QTime>{*c.handedOn} : QList<QTime>{});
    // time() takes the handed-on value, or stays at the start when nothing was handed on, as after
    // Escape or a half-typed 10:3.
    EXPECT_EQ(w.field->time(), c.handedOn.value_or(c.start));
    // Once the edit ends, the field shows its value as the locale formats it; for example, 22:30
    // shows as 10:30 PM in US English.
    EXPECT_EQ(w.shown(), TimeText(c.locale).format(w.field->time())) << "the value as the locale writes it";

    // Ending again hands on nothing more.
    w.window.show();
    w.elsewhere->setFocus();
    w.field->setFocus();
    w.elsewhere->setFocus();
    EXPECT_EQ(w.handedOn.size(), c.handedOn ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, TimeFieldEdits,
    ::testing::Values(
        // The hour chosen, "1" typed on the way to 11, then End, Home or Tab: each moves inside the field.
        EditCase{"endHomeThenTheSecondDigit", us, QTime(9, 30),
                 keys(hourChosen(), "1", {Qt::Key_End, Qt::Key_Home}), End::returnKey, QTime(1, 30)},
        EditCase{"homeThenOneMore", us, QTime(9, 30),
                 [](FieldWindow& w) {
                     // With 9:30 and the hour selected, typing 1 replaces the hour, giving 1:30;
                     // Home puts the cursor at the start, so the next 1 lands before it and makes
                     // 11:30.
                     keys(hourChosen(), "1", {Qt::Key_End, Qt::Key_Home})(w);
                     keys(nullptr, "1")(w);
                 },
                 End::returnKey, QTime(11, 30)},
        EditCase{"tabMovesToTheMinutes", us, QTime(9, 30),
                 [](FieldWindow& w) {
                     keys(hourChosen(), "1", {Qt::Key_Tab})(w);
                     // Tab selects the minutes, so typing 45 replaces 30 and the edit reads 1:45.
                     EXPECT_EQ(w.field->findChild<QLineEdit*>()->selectedText(), QStringLiteral("30"));
                     keys(nullptr, "45")(w);
                 },
                 End::focusLeaves, QTime(1, 45)},
        EditCase{"escapeCancels", us, QTime(9, 30), keys(hourChosen(), "1", {Qt::Key_Tab}), End::escape, std::nullopt},
        EditCase{"escapeThenThePageCloses", us, QTime(9, 30),
                 [](FieldWindow& w) {
                     keys(hourChosen(), "1")(w);
                     // Escape cancels the edit, so hiding the window afterwards hands on nothing.
                     QTest::keyClick(w.field, Qt::Key_Escape);
                 },
                 End::hidden, std::nullopt},
        // Typed over the whole field as people write times.
        EditCase{"typedWithASpace", us, QTime(9, 0), keys(allChosen(), "10:30 AM"), End::returnKey, QTime(10, 30)},
        EditCase{"typedWithA", us, QTime(9, 0), keys(allChosen(), "10:30a"), End::focusLeaves, QTime(10, 30)},
        EditCase{"typedWithoutColon", us, QTime(9, 0), keys(allChosen(), "1030p"), End::returnKey, QTime(22, 30)},
        EditCase{"typed24Hour", us, QTime(9, 0), keys(allChosen(), "22:30"), End::returnKey, QTime(22, 30)},
        EditCase{"typedOnTabIn", us, QTime(9, 0), keys(nullptr, "10:30 PM"), End::returnKey, QTime(22, 30)},
        EditCase{"german", de, QTime(9, 0), keys(allChosen(), "10:30"), End::returnKey, QTime(10, 30)},
        EditCase{"germanWithADot", de, QTime(9, 0), keys(allChosen(), "7.45"), End::focusLeaves, QTime(7, 45)},
        EditCase{"pageClosesOnTyping", de, QTime(9, 0), keys(allChosen(), "18"), End::hidden, QTime(18, 0)},
        EditCase{"halfTypedIsNotTaken", us, QTime(9, 0), keys(allChosen(), "10:3"), End::returnKey, std::nullopt},
        EditCase{"sameTimeHandsOnNothing", us, QTime(9, 0), keys(allChosen(), "9:00 AM"), End::returnKey, std::nullopt},
        // Steps, by the arrow keys or the wheel, are held like typing.
        EditCase{"wheelThreeNotches", us, QTime(11, 30),
                 [](FieldWindow& w) {
                     w.select(TimeText::Part::hour);
                     for (int notch = 0; notch < 3; ++notch) {
                         // Three notches down on the hour take 11:30 to 8:30 without handing
                         // anything on.
                         WheelTesting::turn(w.field, -1);
                         EXPECT_TRUE(w.handedOn.isEmpty());
                     }
                     // The text shows the stepped time mid-edit while time() still holds 11:30.
                     EXPECT_EQ(w.shown(), QStringLiteral("8:30 AM"));
                 },
                 End::focusLeaves, QTime(8, 30)},
        EditCase{"arrowsOnTheMinutes", de, QTime(9, 0),
                 [](FieldWindow& w) {
                     w.select(TimeText::Part::minute);
                     QTest::keyClick(w.field, Qt::Key_Down);
                     // Two steps down from 09:00 on the minutes wrap to 08:58, taking an hour off.
                     QTest::keyClick(w.field, Qt::Key_Down);
                     EXPECT_TRUE(w.handedOn.isEmpty());
                     EXPECT_EQ(w.shown(), QStringLiteral("08:58"));
                 },
                 End::returnKey, QTime(8, 58)},
        EditCase{"arrowOnAmPm", us, QTime(9, 0),
                 [](FieldWindow& w) {
                     w.select(TimeText::Part::dayPeriod);
                     // Up on AM turns 9:00 AM into 9:00 PM, handed on as 21:00.
                     QTest::keyClick(w.field, Qt::Key_Up);
                 },
                 End::returnKey, QTime(21, 0)},
        EditCase{"stepsThenEscape", us, QTime(11, 30),
                 [](FieldWindow& w) {
                     w.select(TimeText::Part::hour);
                     // A step is held like typing, so Escape drops it.
                     QTest::keyClick(w.field, Qt::Key_Up);
                 },
                 End::escape, std::nullopt}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// The store's value arriving meanwhile (a sync, another control) leaves the typing alone; Escape then shows it.
TEST(TimeField, AValueSetWhileEditingWaitsUntilTheEditIsCanceled)
{
    FieldWindow w(us, QTime(9, 0));
    QTest::keyClick(w.field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w.field, QStringLiteral("10:3"));
    // Arrives mid-edit: the typed 10:3 stays, and the new value waits.
    w.field->setTime(QTime(7, 15));
    EXPECT_EQ(w.shown(), QStringLiteral("10:3"));
    EXPECT_TRUE(w.field->isEditing());
    QTest::keyClick(w.field, Qt::Key_Escape);
    // Escape drops the typing and shows the value that was set meanwhile.
    EXPECT_EQ(w.shown(), QStringLiteral("7:15 AM"));
    EXPECT_FALSE(w.field->isEditing());
    EXPECT_TRUE(w.handedOn.isEmpty());
}

// Escape with nothing being edited is the page's: the field lets it through.
TEST(TimeField, EscapeWithoutAnEditGoesToThePage)
{
    FieldWindow w(us, QTime(9, 0));
    int pageEscapes = 0;
    // A window shortcut on Escape counts the presses that reach the page.
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), &w.window);
    QObject::connect(shortcut, &QShortcut::activated, [&pageEscapes] { ++pageEscapes; });
    QTest::keyClick(w.field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w.field, QStringLiteral("8"));
    QTest::keyClick(w.field, Qt::Key_Escape);
    EXPECT_EQ(pageEscapes, 0) << "the first Escape cancels the edit";
    // With no edit open, this Escape passes through to the shortcut.
    QTest::keyClick(w.field, Qt::Key_Escape);
    EXPECT_EQ(pageEscapes, 1);
}

} // namespace
