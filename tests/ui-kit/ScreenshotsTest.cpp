// Renders every shared view in the light and the dark appearance into PNG files under
// <build>/screenshots/, for a person to look at; the test checks that the files were written and that nothing
// in the views overlaps or is cut.

#include "support/LayoutCheck.h"
#include "support/Screenshots.h"
#include "ui-kit/Appearance.h"
#include "ui-kit/Avatar.h"
#include "ui-kit/Card.h"
#include "ui-kit/CardHeader.h"
#include "ui-kit/CountdownPill.h"
#include "ui-kit/FriendlyEmpty.h"
#include "ui-kit/MessageBubble.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Theme.h"
#include "ui-kit/TokenChips.h"
#include "ui-kit/Typography.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Builds a plain-text label in the given typography style; the default, invalid colour leaves the
// palette alone, and a valid one replaces only the window text colour.
QLabel* text(const QString& content, Typography::Style style, QFont::Weight weight = QFont::Normal,
             const QColor& colour = QColor())
{
    auto* label = new QLabel(content);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Typography::font(style, weight));
    if (colour.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
    return label;
}

// One row of the upcoming list: a 44-pixel avatar, the name over the date in a stretching column,
// then the countdown pill pushed to the right end.
QWidget* personRow(const QString& name, const QString& date, int days)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new Avatar(name, 44));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(text(name, Typography::Style::body, QFont::DemiBold));
    lines->addWidget(text(date, Typography::Style::subheadline, QFont::Normal, Theme::secondaryText()));
    layout->addLayout(lines, 1);
    layout->addWidget(new CountdownPill(days));
    return row;
}

// Returns a parentless page that the caller owns; every widget added through its layouts becomes
// its child and is deleted with it.
QWidget* gallery()
{
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(10);

    layout->addWidget(new CardHeader(QStringLiteral("Up next")));
    auto* upcoming = new Card(16);
    // Days 0, 1 and 10 put pills with different values side by side; the lowercase, accented name
    // gives the avatar an unusual first letter.
    upcoming->addWidget(personRow(QStringLiteral("Ann Lee"), QStringLiteral("Turns 34 · Tuesday, Mar 14"), 0));
    upcoming->addWidget(personRow(QStringLiteral("Alan Long"), QStringLiteral("Wednesday, Mar 15"), 1));
    upcoming->addWidget(personRow(QStringLiteral("éric dupont"), QStringLiteral("Friday, Mar 24"), 10));
    upcoming->addWidget(new MessageBubble(QStringLiteral("Happy birthday, Ann! 🎉")));
    upcoming->addWidget(new MessageBubble(QStringLiteral(
        "Happy birthday, Ann! Hope your day is as lovely as you are, and that the year ahead brings you "
        "everything you wish for.\nSee you soon!")));
    // An empty bubble is drawn too, so the layout check covers a bubble with no text.
    upcoming->addWidget(new MessageBubble(QString()));
    layout->addWidget(upcoming);

    layout->addWidget(new CardHeader(QStringLiteral("Message")));
    auto* editor = new Card(16);
    auto* field = new QPlainTextEdit(QStringLiteral("Happy birthday"));
    field->setFixedHeight(60);
    auto* preview = new MessageBubble(field->toPlainText());
    // The preview copies the field on every change; with preview as the context object, the
    // connection ends when the preview is destroyed.
    QObject::connect(field, &QPlainTextEdit::textChanged, preview,
                     [field, preview] { preview->setText(field->toPlainText()); });
    auto* chips = new TokenChips(field);
    editor->addWidget(field);
    editor->addWidget(chips);
    editor->addWidget(preview);
    // Inserted after the preview is connected, so any change the token makes to the field also
    // reaches the preview.
    chips->insertToken(QStringLiteral("{first}"));
    layout->addWidget(editor);

    layout->addWidget(new CardHeader(QStringLiteral("Avatars and countdowns")));
    auto* swatches = new Card(16);
    auto* avatars = new QHBoxLayout;
    avatars->setSpacing(8);
    // The names cover an empty string, one letter, one and several words, accents, an emoji and
    // Hangul, so each case shows in the screenshot.
    for (const char* name : {"", "A", "Ann", "Ann Lee", "Zoë", "😀 Smile", "Mary Ann Smith", "김 민준"})
        avatars->addWidget(new Avatar(QString::fromUtf8(name), 38));
    avatars->addStretch(1);
    swatches->addLayout(avatars);
    auto* pills = new QHBoxLayout;
    pills->setSpacing(8);
    // From zero days up to 364.
    for (int days : {0, 1, 2, 12, 364})
        pills->addWidget(new CountdownPill(days));
    pills->addStretch(1);
    swatches->addLayout(pills);
    layout->addWidget(swatches);

    layout->addWidget(new FriendlyEmpty(QStringLiteral("paperplane.fill"), QStringLiteral("Nothing sent yet"),
                                        QStringLiteral("Birthday texts will show up here once they go out.")));
    return page;
}

// Lays every symbol out four to a row, each cell holding three 22-pixel tints, one 44-pixel copy
// and the name; symbol 5, for instance, lands in row 1, column 1.
QWidget* symbolSheet()
{
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(6);
    const QStringList names = Symbols::names();
    const int columns = 4;
    for (int i = 0; i < names.size(); ++i) {
        auto* cell = new QWidget;
        auto* row = new QHBoxLayout(cell);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        for (const QColor& colour : {Theme::primaryText(), Theme::accent(), Theme::orange()}) {
            auto* image = new QLabel;
            image->setPixmap(Symbols::pixmap(names.at(i), 22, colour));
            row->addWidget(image);
        }
        auto* big = new QLabel;
        big->setPixmap(Symbols::pixmap(names.at(i), 44, Theme::primaryText()));
        row->addWidget(big);
        row->addWidget(text(names.at(i), Typography::Style::footnote), 1);
        grid->addWidget(cell, i / columns, i % columns);
    }
    return page;
}

QString save(QWidget* widget, const QString& name, int width)
{
    // A first size is needed before show(): the height for the width when the widget reports one,
    // else 100.
    widget->resize(width, widget->heightForWidth(width) > 0 ? widget->heightForWidth(width) : 100);
    widget->show();
    // adjustSize() can change the width too, so the width is set back and only the hinted height
    // is kept.
    widget->adjustSize();
    widget->resize(width, widget->sizeHint().height());
    // Lets pending layout and paint events run so the grab shows the settled widget.
    QCoreApplication::processEvents();
    const QString folder = QStringLiteral(VELMORA_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name + QStringLiteral(".png");
    // The result of save() is not checked here; callers test that the file exists.
    widget->grab().save(path);
    return path;
}

TEST(Screenshots, EveryViewInLightAndDark)
{
    // Each appearance is applied before its views are built, saved and checked; each page is
    // deleted at the end of its pass.
    for (AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        Appearance::apply(appearance);
        const QString suffix = rawValue(appearance);
        std::unique_ptr<QWidget> views(gallery());
        EXPECT_TRUE(QFileInfo::exists(save(views.get(), QStringLiteral("views-") + suffix, 460)));
        // Checked at the same size the screenshot was taken at.
        EXPECT_TRUE(LayoutCheck::fitsAt(views.get(), views->size()));
        std::unique_ptr<QWidget> symbols(symbolSheet());
        EXPECT_TRUE(QFileInfo::exists(save(symbols.get(), QStringLiteral("symbols-") + suffix, 1100)));
    }
    // Put back to the system appearance so later tests start from it.
    Appearance::apply(AppAppearance::system);
}

// The brand gradient behind white text, where it shows on the screens: message previews of one and several
// lines and the two countdown pills that use it, on a card.
TEST(Screenshots, MessageBubbleInLightAndDark)
{
    Appearance::apply(AppAppearance::light);
    Card card(16);
    card.addWidget(new MessageBubble(QStringLiteral("Happy birthday, Ann! 🎉")));
    card.addWidget(new MessageBubble(QStringLiteral(
        "Happy birthday, Ann! Hope your day is as lovely as you are, and that the year ahead brings you "
        "everything you wish for.\nSee you soon!")));
    auto* pills = new QHBoxLayout;
    pills->setSpacing(8);
    for (int days : {0, 1, 2})
        pills->addWidget(new CountdownPill(days));
    pills->addStretch(1);
    card.addLayout(pills);
    // The card gets the height for 420 pixels when it reports one, else its hinted height.
    card.resize(420, card.heightForWidth(420) > 0 ? card.heightForWidth(420) : card.sizeHint().height());
    card.show();
    QCoreApplication::processEvents();
    // The check below expects this to write a file ending in -dark into the screenshots folder.
    saveInBothAppearances(&card, QStringLiteral("message-bubble"));
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral(VELMORA_BINARY_DIR "/screenshots/message-bubble-dark.png")));
}

// VELMORA_ICON_THEME=<name> also renders the symbols as a desktop with that icon theme shows them.
TEST(Screenshots, SymbolsWithADesktopIconTheme)
{
    const QString theme = qEnvironmentVariable("VELMORA_ICON_THEME");
    // Skipped unless the variable names a theme.
    if (theme.isEmpty())
        GTEST_SKIP() << "set VELMORA_ICON_THEME to an installed icon theme";
    // The theme name and search paths are global; they are saved here and restored at the end,
    // which always runs because a failing EXPECT does not return.
    const QStringList savedPaths = QIcon::themeSearchPaths();
    const QString savedTheme = QIcon::themeName();
    // Adds the common system icon folder after the existing search paths.
    QIcon::setThemeSearchPaths(savedPaths + QStringList{QStringLiteral("/usr/share/icons")});
    QIcon::setThemeName(theme);
    Appearance::apply(AppAppearance::light);
    std::unique_ptr<QWidget> symbols(symbolSheet());
    EXPECT_TRUE(QFileInfo::exists(save(symbols.get(), QStringLiteral("symbols-theme-") + theme, 1100)));
    QIcon::setThemeName(savedTheme);
    QIcon::setThemeSearchPaths(savedPaths);
    Appearance::apply(AppAppearance::system);
}

} // namespace
