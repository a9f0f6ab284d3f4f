// The birthday list with the keyboard alone: every Tab stop shows its focus.

#include "screens/birthdays/BirthdayListView.h"

#include "BirthdayListFixture.h"
#include "support/FocusCheck.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

class BirthdayListKeysTest : public BirthdayListTest {
};

TEST_F(BirthdayListKeysTest, EveryTabStopShowsItsFocus)
{
    QList<RawContact> people = {rawContact("p0", "Ann Lee", monthDay(12, 25, 1990)),
                                rawContact("p1", "Bo Park", monthDay(1, 3))};
    load(people);
    BirthdayListView view(*store, presenterDependencies(), QString());
    view.resize(600, 520);
    EXPECT_EQ(FocusCheck::stopsWithoutFocus(&view), QStringList());
}

} // namespace
