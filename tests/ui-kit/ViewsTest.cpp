/*
 * Widget tests for the ui-kit views. They cover token chips that write through a binding or into a
 * text field, the card's padding and leading-edge layout, equal-width segments, and plain-text
 * headers and empty states. They also check the message bubble's shape and placeholder, the pill
 * and avatar colours, and how the views follow a change of appearance. Most tests build a widget,
 * show or render it, then compare geometry, pixels or palette colours. The tests that call
 * Appearance::apply end by applying the system appearance again.
 */
#include "ui-kit/Appearance.h"
#include "ui-kit/Avatar.h"
#include "ui-kit/BrandColors.h"
#include "ui-kit/Card.h"
#include "ui-kit/CardHeader.h"
#include "ui-kit/CountdownPill.h"
#include "ui-kit/FriendlyEmpty.h"
#include "ui-kit/MessageBubble.h"
#include "ui-kit/SegmentedControl.h"
#include "ui-kit/Theme.h"
#include "ui-kit/TokenChips.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Returns the first descendant button whose text equals title, or nullptr when no chip has that
// title; the ASSERT_NE checks catch the nullptr before any click.
QAbstractButton* chip(QWidget* chips, const QString& title)
{
    for (QAbstractButton* button : chips->findChildren<QAbstractButton*>())
        if (button->text() == title)
            return button;
    return nullptr;
}

// The getter reads owned and the setter writes it back, so each click appends a space and the
// token to the current text, and writes records every setter call.
TEST(TokenChips, ChipsAppendTheirTokenThroughTheBinding)
{
    QString owned = QStringLiteral("Happy birthday");
    QStringList writes;
    TokenChips chips([&owned] { return owned; },
                     [&owned, &writes](const QString& text) {
                         owned = text;
                         writes << text;
                     });
    MessageBubble preview(owned);
    // The preview starts with the initial text, so its text matching owned at the end shows that
    // textWritten carries the same text the setter received.
    QObject::connect(&chips, &TokenChips::textWritten, &preview, &MessageBubble::setText);

    ASSERT_NE(chip(&chips, "First name"), nullptr);
    ASSERT_NE(chip(&chips, "Age"), nullptr);
    ASSERT_NE(chip(&chips, "Full name"), nullptr);
    QTest::mouseClick(chip(&chips, "First name"), Qt::LeftButton);
    EXPECT_EQ(owned, "Happy birthday {first}");
    QTest::mouseClick(chip(&chips, "Age"), Qt::LeftButton);
    QTest::mouseClick(chip(&chips, "Full name"), Qt::LeftButton);
    EXPECT_EQ(owned, "Happy birthday {first} {age} {name}");
    // One setter call per click: the separating space does not cause a write of its own.
    EXPECT_EQ(writes.size(), 3);
    EXPECT_EQ(preview.text(), owned);
}

TEST(TokenChips, LineEditGetsTheTokenAtTheEndWhateverIsSelected)
{
    QLineEdit field(QStringLiteral("Happy birthday"));
    field.setSelection(0, 5); // typing now would replace "Happy"
    TokenChips chips(&field);
    QSignalSpy edited(&field, &QLineEdit::textEdited);
    // The token goes at the end although part of the text is selected, the selection is not
    // replaced, and the field emits textEdited once, as it would for typing.
    QTest::mouseClick(chip(&chips, "First name"), Qt::LeftButton);
    EXPECT_EQ(field.text(), "Happy birthday {first}");
    EXPECT_EQ(edited.count(), 1);
    // Undo restores the text from before the click, so the insertion is a single undoable edit; a
    // plain setText would have cleared the field's undo history.
    field.undo();
    EXPECT_EQ(field.text(), "Happy birthday");
}

TEST(TokenChips, TextEditAfterALineBreakStillGetsASpace)
{
    QPlainTextEdit field(QStringLiteral("Hi\n"));
    TokenChips chips(&field);
    QTest::mouseClick(chip(&chips, "Age"), Qt::LeftButton);
    // The text ends in a line break, yet a space is still put before the token, giving "Hi\n
    // {age}".
    EXPECT_EQ(field.toPlainText(), "Hi\n {age}");
    QPlainTextEdit empty;
    TokenChips emptyChips(&empty);
    QTest::mouseClick(chip(&emptyChips, "Full name"), Qt::LeftButton);
    // An empty field gets the token with no leading space.
    EXPECT_EQ(empty.toPlainText(), "{name}");
}

TEST(Card, PadsItsContentAndKeepsFixedWidgetsAtTheLeadingEdge)
{
    // A margin of 16 on a 300-wide card puts the fixed-size avatar at (16, 16) and stretches the
    // label to 300 - 32 = 268.
    Card card(16);
    auto* avatar = new Avatar(QStringLiteral("Ann Lee"), 40);
    auto* label = new QLabel(QStringLiteral("Add missing birthdays"));
    card.addWidget(avatar);
    card.addWidget(label);
    card.resize(300, card.sizeHint().height());
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    EXPECT_EQ(avatar->geometry().topLeft(), QPoint(16, 16));
    EXPECT_EQ(label->geometry().left(), 16);
    EXPECT_EQ(label->width(), 300 - 32);
    // QRect::bottom() is the last pixel row inside the rect, so the gap between the widgets is top
    // - bottom - 1.
    EXPECT_EQ(label->geometry().top() - avatar->geometry().bottom() - 1, Card::spacing);

    card.setLayoutDirection(Qt::RightToLeft);
    // Lets the posted layout request run, so the geometry reflects the new direction.
    QCoreApplication::processEvents();
    // In right-to-left the leading edge is on the right, so the avatar's right() is 300 - 16 - 1 =
    // 283, the last pixel inside the margin.
    EXPECT_EQ(avatar->geometry().right(), 300 - 16 - 1);
}

// One look on every page: on a row of its own the control spans the card, beside a title it takes what its
// titles need; either way its segments are equally wide, however long each title is.
TEST(SegmentedControl, SegmentsAreEquallyWideAloneOnARowOrBesideATitle)
{
    const auto makeControl = [] {
        auto* control = new SegmentedControl;
        control->addSegment(QStringLiteral("My own script"), 0);
        control->addSegment(QStringLiteral("Mac"), 1);
        return control;
    };
    const auto widths = [](SegmentedControl* control) {
        return QList<int>{control->segment(0)->width(), control->segment(1)->width()};
    };

    Card alone(16);
    SegmentedControl* spanning = makeControl();
    alone.addWidget(spanning);
    alone.resize(500, alone.sizeHint().height());
    alone.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&alone));
    EXPECT_EQ(spanning->width(), 500 - 32);
    // A 468-wide row may not split evenly between two segments, so a difference of one pixel is
    // allowed here.
    EXPECT_LE(qAbs(widths(spanning)[0] - widths(spanning)[1]), 1);

    Card beside(16);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Sent by")), 1);
    SegmentedControl* compact = makeControl();
    row->addWidget(compact);
    beside.addLayout(row);
    beside.resize(500, beside.sizeHint().height());
    beside.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&beside));
    // Beside a label with stretch 1, the control takes only what its titles need, less than the
    // 468 available, and the two widths must then match exactly.
    EXPECT_LT(compact->width(), 500 - 32);
    EXPECT_EQ(widths(compact)[0], widths(compact)[1]);

    // A title that changes later keeps the segments even.
    compact->setSegmentTitle(1, QStringLiteral("This computer, the one that is always on"));
    // Lets the relayout caused by the new title run before the widths are read again.
    QCoreApplication::processEvents();
    EXPECT_EQ(widths(compact)[0], widths(compact)[1]);
}

TEST(CardHeader, ShowsTheTitleInCapitalsAsPlainText)
{
    CardHeader header(QStringLiteral("Up next <b>now</b>"));
    EXPECT_EQ(header.text(), "UP NEXT <B>NOW</B>");
    // The displayed text is the upper-cased title with its tags left as literal text, while
    // title() still returns the string as it was passed in.
    EXPECT_EQ(header.textFormat(), Qt::PlainText);
    EXPECT_EQ(header.title(), "Up next <b>now</b>");
}

TEST(FriendlyEmpty, OutsideTextIsShownVerbatim)
{
    FriendlyEmpty empty(QStringLiteral("magnifyingglass"), QStringLiteral("No match"),
                        QStringLiteral("No one matches \u201c<i>x</i>\u201d."));
    const QList<QLabel*> labels = empty.findChildren<QLabel*>();
    // Exactly two labels are expected, and both must be plain text so that the <i> tags show
    // literally instead of being rendered.
    ASSERT_EQ(labels.size(), 2);
    for (QLabel* label : labels)
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    EXPECT_EQ(empty.message(), QStringLiteral("No one matches \u201c<i>x</i>\u201d."));
}

TEST(MessageBubble, EmptyTextKeepsOneLineOfHeight)
{
    MessageBubble empty;
    MessageBubble oneLine(QStringLiteral("Happy birthday!"));
    EXPECT_EQ(empty.heightForWidth(400), oneLine.heightForWidth(400));
    // An empty bubble reserves the height of one line, which is more than its top and bottom
    // padding alone.
    EXPECT_GT(empty.heightForWidth(400), 2 * MessageBubble::verticalPadding);
}

// An empty text goes nowhere: the preview says so instead of drawing a coloured bubble that looks sent.
TEST(MessageBubble, AnEmptyTextShowsAPlaceholderWithoutTheColouredBubble)
{
    // Counts pixels that are both saturated (HSV saturation above 100 of 255) and nearly opaque
    // (alpha above 200), which picks out the coloured fill and not grey text or the background.
    auto colouredPixels = [](MessageBubble& bubble) {
        bubble.resize(400, bubble.heightForWidth(400));
        const QImage image = bubble.grab().toImage();
        int coloured = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                coloured += image.pixelColor(x, y).hsvSaturation() > 100 && image.pixelColor(x, y).alpha() > 200;
        return coloured;
    };
    MessageBubble empty;
    MessageBubble said(QStringLiteral("Hi"));
    EXPECT_EQ(colouredPixels(empty), 0);
    EXPECT_GT(colouredPixels(said), 0);
    // While empty, the bubble exposes the placeholder as its accessible name, and setting a text
    // replaces it.
    EXPECT_EQ(empty.accessibleName(), MessageBubble::emptyText());
    empty.setText(QStringLiteral("Hi"));
    EXPECT_EQ(empty.accessibleName(), "Hi");
}

TEST(MessageBubble, SitsAgainstTheTrailingEdgeAndWrapsLongText)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* bubble = new MessageBubble(QStringLiteral("Happy birthday, Ann! Hope your day is as lovely as you are, "
                                                    "and that the year ahead brings you everything you wish for."));
    layout->addWidget(bubble);
    window.resize(320, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The text wraps at 320, so the shape is taller than the single-line height reported for a
    // width of 100000, and the shape still fits inside the widget.
    const QRect shape = bubble->bubbleRect();
    EXPECT_EQ(shape.right(), bubble->width() - 1);
    EXPECT_GE(shape.left(), MessageBubble::minimumLeadingSpace);
    EXPECT_GT(shape.height(), bubble->heightForWidth(100000)); // wrapped onto several lines
    EXPECT_LE(shape.height(), bubble->height());

    bubble->setLayoutDirection(Qt::RightToLeft);
    // In right-to-left the shape mirrors to x = 0, and the reserved leading space moves to the
    // right.
    EXPECT_EQ(bubble->bubbleRect().left(), 0);
    EXPECT_LE(bubble->bubbleRect().right(), bubble->width() - 1 - MessageBubble::minimumLeadingSpace);
}

TEST(MessageBubble, ShortTextHugsItsText)
{
    MessageBubble bubble(QStringLiteral("Hi"));
    bubble.resize(400, bubble.heightForWidth(400));
    // In a 400-wide widget, "Hi" gives a shape under 100 pixels wide, so the bubble sizes to its
    // text and not to the width it is given.
    EXPECT_LT(bubble.bubbleRect().width(), 100);
}

// The widget alone, without a window background behind it.
QImage renderAlone(QWidget& widget)
{
    // Starts fully transparent and renders without DrawWindowBackground, so pixels the widget does
    // not paint keep alpha 0.
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Inside the capsule, left of the text.
QColor capsuleColour(QWidget& widget)
{
    // fromRgba keeps the alpha, which the faint-tint checks below depend on.
    return QColor::fromRgba(renderAlone(widget).pixel(3, widget.height() / 2));
}

TEST(CountdownPill, TomorrowOrSoonerStandsOutOnTheBrandGradient)
{
    // The colour thresholds assume the light palette.
    Appearance::apply(AppAppearance::light);
    for (int days : {0, 1}) {
        CountdownPill pill(days);
        pill.resize(pill.sizeHint());
        const QColor colour = capsuleColour(pill);
        // The deep shade of the brand gradient that white text reads on.
        EXPECT_GT(colour.red(), 190) << days;
        EXPECT_LT(colour.green(), 80) << days;
    }
    CountdownPill later(2);
    later.resize(later.sizeHint());
    // From two days on, the pill reads "N days" and its fill is nearly transparent.
    EXPECT_EQ(later.text(), "2 days");
    const QColor muted = capsuleColour(later);
    EXPECT_EQ(muted.red(), muted.green()); // a faint tint of the text colour, not coral
    EXPECT_LT(muted.alpha(), 40);
    Appearance::apply(AppAppearance::system);
}

TEST(Avatar, PaintsTheNamesGradientBehindTheInitials)
{
    Avatar avatar(QStringLiteral("Alan Long"), 60);
    // A size of 60 makes the avatar exactly 60 by 60, and (1, 1) falls outside the circle drawn in
    // it.
    EXPECT_EQ(avatar.size(), QSize(60, 60));
    const QImage image = renderAlone(avatar);
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0); // outside the circle
    // Near the top-leading edge of the circle the colour is close to the pair's first colour.
    const QColor near(image.pixel(12, 12));
    // The test expects "Alan Long" to pick gradient pair 2, and it allows a summed channel
    // difference below 60 for the blending.
    const QColor first = avatarGradients().at(2).first;
    EXPECT_LT(qAbs(near.red() - first.red()) + qAbs(near.green() - first.green()) + qAbs(near.blue() - first.blue()), 60);
}

TEST(Views, FollowAChangeOfAppearance)
{
    Appearance::apply(AppAppearance::light);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* header = new CardHeader(QStringLiteral("Up next"));
    auto* empty = new FriendlyEmpty(QStringLiteral("paperplane.fill"), QStringLiteral("Nothing sent yet"),
                                    QStringLiteral("Birthday texts will show up here once they go out."));
    layout->addWidget(header);
    layout->addWidget(empty);
    // The last QLabel child is taken as the message label whose colour is checked after the
    // switch.
    auto* message = empty->findChildren<QLabel*>().last();
    // Both views should use the secondary text colour of whichever palette is current.
    EXPECT_EQ(header->palette().color(QPalette::WindowText), Theme::secondaryText(Appearance::lightPalette()));
    Appearance::apply(AppAppearance::dark);
    QCoreApplication::processEvents(); // widgets hear of a new application palette through posted events
    EXPECT_EQ(header->palette().color(QPalette::WindowText), Theme::secondaryText(Appearance::darkPalette()));
    EXPECT_EQ(message->palette().color(QPalette::WindowText), Theme::secondaryText(Appearance::darkPalette()));
    Appearance::apply(AppAppearance::system);
}

} // namespace
