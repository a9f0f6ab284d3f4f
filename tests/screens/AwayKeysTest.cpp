// Check a number with the keyboard alone: Return checks what was typed.

#include "screens/away/AwayView.h"

#include "AwayScreensFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

class AwayKeysTest : public AwayScreensTest {
};

TEST_F(AwayKeysTest, ReturnInCheckANumberChecks)
{
    turnOn();
    AwayView view(services());
    view.show();
    auto* field = view.findChild<QLineEdit*>(QStringLiteral("testSender"));
    auto* result = view.findChild<QLabel*>(QStringLiteral("testResult"));
    // Return on an empty field must not show a result.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(result->isVisibleTo(&view)) << "nothing to check yet";
    // With Away Mode on from turnOn, this number is expected to get the reply.
    QTest::keyClicks(field, "555 010 0199");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(result->isVisibleTo(&view));
    EXPECT_EQ(result->text(), "Gets your away reply");
}

} // namespace
