// The main window as a screen reader reads it, with accessibility on from the start (QT_ACCESSIBILITY=1, as
// the "app-accessibility" run of this program sets it): every control the keyboard can reach has a name and
// a role, and the birthday list's painted rows are items of a list. The interfaces a screen reader gets are
// made as the widgets are built, so only a run with accessibility on from the start shows what it reads.

#include "app/MainView.h"
#include "screens/BirthdayListFixture.h"
#include "screens/birthdays/BirthdayListView.h"
#include "screens/birthdays/MonthGroupsView.h"
#include "support/LayoutCheck.h"
#include "support/WaitUntil.h"
#include "ui-kit/NavigationStack.h"

#include <QAccessible>
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

namespace {

class AccessibilityTest : public BirthdayListTest {
public:
    void SetUp() override
    {
        if (!QAccessible::isActive())
            GTEST_SKIP() << "runs with accessibility on from the start: ctest's app-accessibility";
        BirthdayListTest::SetUp();
    }

    // Christmas morning: four birthdays today, more to come, someone without a birthday, and the holiday's
    // card.
    void loadADay()
    {
        clock.set(utc(2026, 12, 25, 8));
        const Holiday& christmas = *std::find_if(Holiday::all().begin(), Holiday::all().end(),
                                                 [](const Holiday& h) { return h.id == "christmas"; });
        turnOn(christmas);
        QList<RawContact> people;
        const QStringList today{"Ann Lee", "Bea Cole", "Cy Moss", "Dee Holt"};
        for (qsizetype i = 0; i < today.size(); ++i) {
            people.append(person(QStringLiteral("t%1").arg(i), today.at(i), 12, 25));
            groups.effective[people.last().id] = PersonGroup::family;
        }
        for (int i = 0; i < 6; ++i)
            people.append(person(QStringLiteral("u%1").arg(i), QStringLiteral("Person %1").arg(i), 1 + i, 2));
        people.append(rawContact(QStringLiteral("m1"), QStringLiteral("Max Dune"), std::nullopt, {mobile("555 010 0101")}));
        load(people);
    }

    // Every control under root the keyboard reaches that has no name or no role a screen reader can use.
    static QStringList unnamed(QWidget* root)
    {
        QStringList found;
        QList<QWidget*> widgets = root->findChildren<QWidget*>();
        widgets.prepend(root);
        for (QWidget* widget : std::as_const(widgets)) {
            // Buttons are read wherever they are, also those the keyboard passes by (a field's icon).
            const bool button = qobject_cast<QAbstractButton*>(widget);
            if ((!(widget->focusPolicy() & Qt::TabFocus) && !button) || !widget->isVisibleTo(root->window()))
                continue;
            // Parts that a control of their own stands for (a combo box's line edit, a spin box's).
            if (widget->focusProxy() || (widget->parentWidget() && widget->parentWidget()->focusProxy() == widget))
                continue;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
            QString what = QString::fromLatin1(widget->metaObject()->className());
            if (!widget->objectName().isEmpty())
                what += u'#' + widget->objectName();
            if (!face) {
                found.append(what + QStringLiteral(": no interface"));
                continue;
            }
            const QAccessible::Role role = face->role();
            if (role == QAccessible::NoRole || role == QAccessible::Client || role == QAccessible::Pane)
                found.append(what + QStringLiteral(": no role"));
            const QString name = face->text(QAccessible::Name).trimmed();
            if (name.isEmpty())
                found.append(what + QStringLiteral(": no name"));
            // A field or a pop-up menu is named by what it is for; its value is read apart from its name.
            QString value;
            if (auto* box = qobject_cast<QComboBox*>(widget))
                value = box->currentText();
            else if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget))
                value = spin->text();
            else if (auto* line = qobject_cast<QLineEdit*>(widget))
                value = line->text();
            if (!name.isEmpty() && name == value.trimmed())
                found.append(what + QStringLiteral(": named by its value \"") + name + u'"');
        }
        return found;
    }
};

TEST_F(AccessibilityTest, EveryControlOfEveryScreenHasANameAndARole)
{
    loadADay();
    MainView window(*store, [this](SidebarItem item, AppStore& s) -> QWidget* {
        if (item == SidebarItem::birthdays)
            return new BirthdayListView(s, presenterDependencies(), QString());
        return MainView::makeAppScreen(item, s);
    });
    window.resize(900, 680);
    window.show();
    for (SidebarItem item : allSidebarItems()) {
        window.select(item);
        QWidget* screen = window.detail()->root();
        ASSERT_TRUE(serveEventsUntil([&] { return screen->isVisible(); }));
        SCOPED_TRACE(screen->metaObject()->className());
        EXPECT_EQ(unnamed(&window), QStringList());
        // The pages it opens, followed the way a screen reader follows a link: a person, the sorting, a holiday.
        const QStringList links = item == SidebarItem::birthdays ? QStringList{QString()}
                                  : item == SidebarItem::holidays
                                      ? QStringList{QStringLiteral("firstSort"), QStringLiteral("holiday.christmas")}
                                      : QStringList();
        for (const QString& name : links) {
            QWidget* link = nullptr;
            for (QWidget* widget : screen->findChildren<QWidget*>()) {
                if (widget->inherits("LinkArea") && widget->isVisibleTo(screen) && !link
                    && (name.isEmpty() || widget->objectName() == name))
                    link = widget;
            }
            ASSERT_NE(link, nullptr) << name.toStdString();
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(link);
            ASSERT_NE(face, nullptr);
            ASSERT_NE(face->actionInterface(), nullptr);
            face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            ASSERT_TRUE(serveEventsUntil([&] { return window.detail()->depth() == 2; }));
            QWidget* page = window.detail()->top();
            SCOPED_TRACE(page->metaObject()->className());
            ASSERT_TRUE(serveEventsUntil([&] { return page->isVisible(); }));
            EXPECT_EQ(unnamed(&window), QStringList());
            window.detail()->pop();
        }
        // With a search typed, its clear button shows too.
        if (auto* search = screen->findChild<QLineEdit*>(QStringLiteral("search"))) {
            search->setText(QStringLiteral("a"));
            QCoreApplication::processEvents();
            EXPECT_EQ(unnamed(&window), QStringList());
        }
    }
}

TEST_F(AccessibilityTest, TheBirthdayListIsAListOfItsPeople)
{
    load({person("bob", "Bob Stone", 3, 6), person("cy", "Cy Moss", 4, 2)});
    BirthdayListView view(*store, presenterDependencies(), QString());
    view.resize(540, 700);
    view.show();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view.monthGroups());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Birthdays by month"));
    ASSERT_EQ(list->childCount(), 2);
    EXPECT_EQ(list->child(0)->role(), QAccessible::ListItem);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), QStringLiteral("Bob Stone"));
    EXPECT_EQ(list->child(1)->text(QAccessible::Name), QStringLiteral("Cy Moss"));
}

} // namespace
