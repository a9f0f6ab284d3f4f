#include "ui-kit/Appearance.h"
#include "ui-kit/Theme.h"

#include <QApplication>
#include <QStyle>
#include <gtest/gtest.h>

namespace {

class AppearanceTest : public ::testing::Test {
protected:
    void TearDown() override { Appearance::apply(AppAppearance::system); }
};

TEST_F(AppearanceTest, LightAndDarkUseFusionWithTheirPalette)
{
    Appearance::apply(AppAppearance::dark);
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_TRUE(Theme::isDark());
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), Appearance::darkPalette().color(QPalette::Base));

    Appearance::apply(QStringLiteral("light"));
    EXPECT_FALSE(Theme::isDark());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), Appearance::lightPalette().color(QPalette::Window));
}

TEST_F(AppearanceTest, SystemAndUnknownValuesRestoreTheDesktopPalette)
{
    Appearance::apply(AppAppearance::system);
    const QColor desktopWindow = QApplication::palette().color(QPalette::Window);
    for (const QString& raw : {QStringLiteral("system"), QString(), QStringLiteral("Dark"), QStringLiteral("sepia")}) {
        Appearance::apply(AppAppearance::dark);
        ASSERT_NE(QApplication::palette().color(QPalette::Window), desktopWindow);
        Appearance::apply(raw);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), desktopWindow) << raw.toStdString();
    }
}

TEST_F(AppearanceTest, ThemeColoursFollowTheAppearance)
{
    const QPalette light = Appearance::lightPalette();
    const QPalette dark = Appearance::darkPalette();
    EXPECT_FALSE(Theme::isDark(light));
    EXPECT_TRUE(Theme::isDark(dark));
    // Text colours read against their own background.
    EXPECT_LT(Theme::secondaryText(light).lightnessF(), 0.5);
    EXPECT_GT(Theme::secondaryText(dark).lightnessF(), 0.5);
    EXPECT_GT(Theme::cardBackground(light).lightnessF(), light.color(QPalette::Window).lightnessF());
    EXPECT_NE(Theme::cardBackground(dark), dark.color(QPalette::Window));
    EXPECT_NE(Theme::green(light), Theme::green(dark));
}

} // namespace
