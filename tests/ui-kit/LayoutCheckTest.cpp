// The layout checker itself: small widgets with one known fault each, and their sound counterparts.

#include "support/LayoutCheck.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

namespace {

// Plain text, so the checker measures the text as given, with no rich-text parsing.
QLabel* label(const QString& text, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Each finding is a line that begins with its kind, such as "overlap:" or "cut:"; this returns
// true as soon as any line does.
bool anyStartsWith(const QStringList& found, const QString& kind)
{
    for (const QString& line : found) {
        if (line.startsWith(kind))
            return true;
    }
    return false;
}

TEST(LayoutCheck, ASoundLayoutHasNoFindings)
{
    QWidget root;
    auto* column = new QVBoxLayout(&root);
    column->addWidget(label(QStringLiteral("Title")));
    // 400 x's, with each run of eight replaced by "word ", leave 50 words of 250 characters, far
    // wider than 300, so only word wrapping lets the label fit.
    auto* wrapped = label(QString(400, u'x').replace(QRegularExpression(QStringLiteral("x{8}")), QStringLiteral("word ")));
    wrapped->setWordWrap(true);
    column->addWidget(wrapped);
    column->addWidget(new QPushButton(QStringLiteral("Done")));
    // The stretch takes up the spare height, so nothing is stretched or squeezed at 300x400.
    column->addStretch(1);
    EXPECT_TRUE(LayoutCheck::fitsAt(&root, QSize(300, 400)));
}

TEST(LayoutCheck, FindsEachKindOfFault)
{
    // Each case builds one fault into a bare root, and names both the kind its finding starts with
    // and some text the finding must contain.
    struct Case {
        const char* name;
        std::function<void(QWidget&)> build;
        const char* kind;
        const char* mentions;
    };
    const Case cases[] = {
        {"siblings placed over each other",
         [](QWidget& root) {
             label(QStringLiteral("First"), &root)->setGeometry(10, 10, 100, 20);
             // First covers x 10 to 110 and y 10 to 30, and Second covers x 50 to 150 and y 20 to
             // 40. They share x 50 to 110 and y 20 to 30, which is the 60x10 in the expected text.
             label(QStringLiteral("Second"), &root)->setGeometry(50, 20, 100, 20);
         },
         "overlap:", "QLabel \"First\" at (10,10 100x20) and QLabel \"Second\" at (50,20 100x20) share 60x10"},
        {"a label narrower than its text",
         [](QWidget& root) { label(QStringLiteral("A rather long line of text"), &root)->setGeometry(0, 0, 30, 30); },
         "cut:", "QLabel \"A rather long line of text\""},
        {"a wrapping label shorter than its lines",
         [](QWidget& root) {
             auto* wrapped = label(QStringLiteral("one two three four five six seven eight nine ten"), &root);
             wrapped->setWordWrap(true);
             // Ten words cannot wrap into 60 pixels within one 16-pixel line, so the finding
             // states the width and the height the label has.
             wrapped->setGeometry(0, 0, 60, 16);
         },
         "cut:", "at its width of 60 but has 16"},
        {"a button narrower than its text",
         [](QWidget& root) { (new QPushButton(QStringLiteral("Send me a test text"), &root))->setGeometry(0, 0, 40, 30); },
         "cut:", "QPushButton \"Send me a test text\""},
        {"a widget reaching past its parent",
         [](QWidget& root) {
             auto* box = new QWidget(&root);
             box->setObjectName(QStringLiteral("box"));
             // At x 250 with a width of 100 the box ends at 350, past the 300-wide root.
             box->setGeometry(250, 0, 100, 50);
         },
         "outside its parent:", "QWidget#box at (250,0 100x50) reaches beyond QWidget"},
        {"a column taller than the room it gets",
         [](QWidget& root) {
             auto* inner = new QWidget(&root);
             inner->setObjectName(QStringLiteral("column"));
             // Six buttons get only 40 pixels of height, so the layout cannot give them their size
             // hints.
             inner->setGeometry(0, 0, 200, 40);
             auto* column = new QVBoxLayout(inner);
             for (int i = 0; i < 6; ++i)
                 column->addWidget(new QPushButton(QStringLiteral("Row %1").arg(i)));
         },
         "squeezed:", "QWidget#column"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget root;
        c.build(root);
        // Every case is checked at 300x200, the size that the geometry above is measured against.
        const QStringList found = LayoutCheck::problemsAt(&root, QSize(300, 200));
        EXPECT_TRUE(anyStartsWith(found, QString::fromUtf8(c.kind))) << found.join(u'\n').toStdString();
        EXPECT_TRUE(found.join(u'\n').contains(QString::fromUtf8(c.mentions))) << found.join(u'\n').toStdString();
        // fitsAt must agree with problemsAt that there is a finding.
        EXPECT_FALSE(LayoutCheck::fitsAt(&root, QSize(300, 200)));
    }
}

TEST(LayoutCheck, ARootThatCannotShrinkToTheSizeIsAFinding)
{
    QWidget root;
    root.setMinimumSize(800, 600);
    // Without a size the check uses 720x520, as the expected message shows, and an 800x600 minimum
    // cannot shrink to that.
    const QStringList found = LayoutCheck::problemsAt(&root);
    ASSERT_FALSE(found.isEmpty());
    // The size finding comes first in the list.
    EXPECT_TRUE(found.first().startsWith(QStringLiteral("size:"))) << found.first().toStdString();
    EXPECT_TRUE(found.first().contains(QStringLiteral("cannot be 720x520 (minimum 800x600)")));
}

TEST(LayoutCheck, ScrolledContentAndHiddenWidgetsAreNotFindings)
{
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    // Forty labels overflow the scroll area's viewport; content that scrolls is not reported as
    // squeezed.
    for (int i = 0; i < 40; ++i)
        column->addWidget(label(QStringLiteral("Line %1").arg(i)));
    scroll->setWidget(content);
    layout->addWidget(scroll);

    // Hidden and empty widgets are not drawn, wherever they are.
    auto* hidden = label(QStringLiteral("Hidden"), &root);
    // At 5x5 the label would be cut if it were shown, so hiding it is what keeps it out of the
    // findings.
    hidden->setGeometry(0, 0, 5, 5);
    hidden->hide();
    EXPECT_TRUE(LayoutCheck::fitsAt(&root, QSize(300, 200)));
}

// A button below the fold of a scroll area fits (the page scrolls) but is not in view; scrolled to, it is.
TEST(LayoutCheck, InViewFindsAButtonBelowTheFold)
{
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    // Zero margins let the scroll area take the whole 200-pixel height, so the 300-high label
    // alone pushes Done below it.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* tall = label(QStringLiteral("Tall"));
    tall->setMinimumHeight(300);
    column->addWidget(tall);
    auto* done = new QPushButton(QStringLiteral("Done"));
    column->addWidget(done);
    scroll->setWidget(content);
    layout->addWidget(scroll);
    EXPECT_TRUE(LayoutCheck::fitsAt(&root, QSize(300, 200)));
    // The AssertionResult carries a message that names the button out of view.
    const ::testing::AssertionResult below = LayoutCheck::actionButtonsInView(&root);
    EXPECT_FALSE(below);
    EXPECT_NE(std::string(below.message()).find("out of view: QPushButton \"Done\""), std::string::npos)
        << below.message();
    // Scrolling to the button brings it into view; inView is given the widgets to check.
    scroll->ensureWidgetVisible(done);
    EXPECT_TRUE(LayoutCheck::inView(&root, {done}));
}

TEST(LayoutCheck, AnAllowedOverlayIsNotAFinding)
{
    QWidget root;
    auto* avatar = label(QStringLiteral("AL"), &root);
    avatar->setGeometry(10, 10, 40, 40);
    auto* badge = label(QStringLiteral("3"), &root);
    // The badge spans x 40 to 55 and y 5 to 20, so it overlaps the avatar in x 40 to 50 and y 10
    // to 20, and this is a finding until it is allowed.
    badge->setGeometry(40, 5, 15, 15);
    EXPECT_FALSE(LayoutCheck::fitsAt(&root, QSize(100, 100)));
    // The allowance is marked on the badge alone, and the same overlap then passes.
    LayoutCheck::allowOverlap(badge);
    EXPECT_TRUE(LayoutCheck::fitsAt(&root, QSize(100, 100)));
}

} // namespace
