#pragma once

// Lays a widget out at a given size and reports what a person would see as broken: visible widgets drawn
// over each other, labels and buttons too small for their text, widgets reaching outside their parent and
// layouts squeezed below their minimum, and content cut off at the side of a scroll area that cannot scroll
// sideways (so every button of a row stays in view).
//
//     auto view = std::make_unique<MyScreen>(store);
//     EXPECT_TRUE(LayoutCheck::fitsAt(view.get()));                   // the main window's minimum, 720 x 520
//     EXPECT_TRUE(LayoutCheck::fitsAt(sheet, sheet->size()));          // a sheet at the size it chose
//
// A screen shown in the main window's detail column gets less than the window: pass the size it gets, or
// check it inside the window (the whole MainView/RootView at 720 x 520). Content inside a scroll area may be
// taller than the viewport; that is the intended way to fit. Widgets meant to sit over others (a badge on
// an avatar) are exempted with LayoutCheck::allowOverlap(widget) in the test. fitsAt shows the widget
// (offscreen in tests) and leaves it at the size given. problemsAt returns the list of findings if a test
// needs to look at them itself.
//
// inView checks that the widgets given lie wholly in view without scrolling (a screen's action buttons at
// the window's minimum size); actionButtonsInView checks every button the screen shows outside its lists.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QRegularExpression>
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>

namespace LayoutCheck {

inline const QSize mainWindowMinimum(720, 520);

// Lets this widget (and so everything inside it) overlap its siblings without a finding.
inline void allowOverlap(QWidget* widget) { widget->setProperty("layoutCheckMayOverlap", true); }

namespace detail {

inline QString rectText(const QRect& r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

inline QString shownText(const QWidget* widget)
{
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    if (text.isEmpty())
        text = widget->accessibleName();
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    text.remove(tags);
    text = text.simplified();
    if (text.size() > 40)
        text = text.left(39) + u'…';
    return text;
}

// ClassName#objectName "text" at (x,y wxh) in the checked widget's coordinates.
inline QString describe(const QWidget* widget, const QWidget* root)
{
    QString out = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        out += u'#' + widget->objectName();
    const QString text = shownText(widget);
    if (!text.isEmpty())
        out += QStringLiteral(" \"") + text + u'"';
    const QPoint origin = widget == root ? QPoint() : widget->mapTo(root, QPoint());
    return out + QStringLiteral(" at ") + rectText(QRect(origin, widget->size()));
}

inline QString where(const QWidget* parent, const QWidget* root)
{
    QStringList chain;
    for (const QWidget* w = parent; w; w = w == root ? nullptr : w->parentWidget()) {
        QString name = QString::fromLatin1(w->metaObject()->className());
        if (!w->objectName().isEmpty())
            name += u'#' + w->objectName();
        chain.prepend(name);
    }
    return chain.join(QStringLiteral(" > "));
}

inline bool isScrolledContent(const QWidget* parent)
{
    const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
    return area && area->viewport() == parent;
}

inline bool mayOverlap(const QWidget* widget) { return widget->property("layoutCheckMayOverlap").toBool(); }

// A label or button smaller than its text needs.
inline void checkText(const QWidget* widget, const QWidget* root, QStringList& problems)
{
    const auto* label = qobject_cast<const QLabel*>(widget);
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    if (!label && !button)
        return;
    if (label && label->text().isEmpty() && label->pixmap().isNull())
        return;
    if (button && button->text().isEmpty())
        return;
    const QSize has = widget->size();
    if (label && label->wordWrap()) {
        // A wrapping label may be narrow, as long as it is tall enough for the lines it wraps into.
        const int height = label->heightForWidth(has.width());
        if (height > has.height()) {
            problems.append(QStringLiteral("cut: %1 needs %2 px of height at its width of %3 but has %4")
                                .arg(describe(widget, root))
                                .arg(height)
                                .arg(has.width())
                                .arg(has.height()));
        }
        return;
    }
    // Layouts never give a one-line label or a button less than its size hint unless squeezed.
    const QSize needs = widget->sizeHint();
    if (needs.width() > has.width() || needs.height() > has.height()) {
        problems.append(QStringLiteral("cut: %1 needs %2x%3 but has %4x%5")
                            .arg(describe(widget, root))
                            .arg(needs.width())
                            .arg(needs.height())
                            .arg(has.width())
                            .arg(has.height()));
    }
}

// A widget whose layout got less room than its minimum: its pieces are crushed or cut.
inline void checkLayout(const QWidget* widget, const QWidget* root, QStringList& problems)
{
    QLayout* layout = widget->layout();
    if (!layout)
        return;
    const QSize has = widget->size();
    const int minWidth = layout->totalMinimumSize().width();
    const int minHeight = layout->hasHeightForWidth() ? layout->totalMinimumHeightForWidth(has.width())
                                                      : layout->totalMinimumSize().height();
    if (minWidth > has.width() || minHeight > has.height()) {
        problems.append(QStringLiteral("squeezed: %1 lays out content needing at least %2x%3")
                            .arg(describe(widget, root))
                            .arg(minWidth)
                            .arg(minHeight));
    }
}

inline void walk(const QWidget* parent, const QWidget* root, QStringList& problems)
{
    QList<const QWidget*> shown;
    for (const QObject* object : parent->children()) {
        const auto* child = qobject_cast<const QWidget*>(object);
        if (child && !child->isWindow() && !child->isHidden() && !child->size().isEmpty())
            shown.append(child);
    }
    const bool scrolled = isScrolledContent(parent);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QWidget* child = shown[i];
        if (!scrolled && !parent->rect().contains(child->geometry())) {
            problems.append(QStringLiteral("outside its parent: %1 reaches beyond %2 %3")
                                .arg(describe(child, root), where(parent, root), rectText(parent->rect())));
        }
        // Content wider than a scroll area that cannot scroll sideways hides whatever sits at its end (the
        // buttons at the end of a row).
        const auto* area = scrolled ? static_cast<const QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
        if (area && area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && child->geometry().right() >= parent->width()) {
            problems.append(QStringLiteral("cut sideways: %1 is wider than %2 %3, which cannot scroll sideways")
                                .arg(describe(child, root), where(parent, root), rectText(parent->rect())));
        }
        for (qsizetype j = i + 1; j < shown.size(); ++j) {
            const QWidget* other = shown[j];
            const QRect common = child->geometry().intersected(other->geometry());
            if (common.isEmpty() || mayOverlap(child) || mayOverlap(other))
                continue;
            problems.append(QStringLiteral("overlap: %1 and %2 share %3x%4 in %5")
                                .arg(describe(child, root), describe(other, root))
                                .arg(common.width())
                                .arg(common.height())
                                .arg(where(parent, root)));
        }
        checkText(child, root, problems);
        checkLayout(child, root, problems);
        walk(child, root, problems);
    }
}

} // namespace detail

// The findings for root as it is laid out now, one readable line each; empty when everything fits.
inline QStringList problems(const QWidget* root)
{
    QStringList found;
    detail::checkLayout(root, root, found);
    detail::walk(root, root, found);
    return found;
}

// Shows root at the size given, lets its layouts settle and returns the findings.
inline QStringList problemsAt(QWidget* root, QSize size = mainWindowMinimum)
{
    root->resize(size);
    if (!root->isVisible())
        root->show();
    for (int pass = 0; pass < 3; ++pass) {
        // Layouts settle through posted events, and a settled layout may post more (height for width).
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    QStringList found;
    if (root->size() != size) {
        found.append(QStringLiteral("size: %1 cannot be %2x%3 (minimum %4x%5)")
                         .arg(detail::describe(root, root))
                         .arg(size.width())
                         .arg(size.height())
                         .arg(root->minimumWidth())
                         .arg(root->minimumHeight()));
    }
    return found + problems(root);
}

// For EXPECT_TRUE/ASSERT_TRUE: passes when nothing overlaps, is cut or squeezed at that size.
inline ::testing::AssertionResult fitsAt(QWidget* root, QSize size = mainWindowMinimum)
{
    const QStringList found = problemsAt(root, size);
    if (found.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << found.size() << " layout problem(s) at " << size.width() << 'x'
                                         << size.height() << ":\n  " << found.join(QStringLiteral("\n  ")).toStdString();
}

// The part of root in which widget can be seen as things stand: root itself, cut down to the viewport of
// every scroll area between them.
inline QRect visibleArea(const QWidget* widget, const QWidget* root)
{
    QRect area = root->rect();
    for (const QWidget* w = widget->parentWidget(); w && w != root; w = w->parentWidget()) {
        if (detail::isScrolledContent(w))
            area &= QRect(w->mapTo(root, QPoint()), w->size());
    }
    return area;
}

// Passes when every widget is shown and lies wholly in view without scrolling.
inline ::testing::AssertionResult inView(const QWidget* root, const QList<const QWidget*>& widgets)
{
    QStringList found;
    for (const QWidget* widget : widgets) {
        if (!widget) {
            found.append(QStringLiteral("missing: a widget asked for is not there"));
            continue;
        }
        if (!widget->isVisible()) {
            found.append(QStringLiteral("hidden: ") + detail::describe(widget, root));
            continue;
        }
        const QRect rect(widget->mapTo(root, QPoint()), widget->size());
        const QRect area = visibleArea(widget, root);
        if (!area.contains(rect)) {
            found.append(QStringLiteral("out of view: %1 lies outside the part that shows %2")
                             .arg(detail::describe(widget, root), detail::rectText(area)));
        }
    }
    if (found.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << found.size() << " widget(s) not in view at " << root->width() << 'x'
                                         << root->height() << ":\n  " << found.join(QStringLiteral("\n  ")).toStdString();
}

// Every button root shows, other than those inside a list's rows, lies wholly in view without scrolling.
inline ::testing::AssertionResult actionButtonsInView(const QWidget* root)
{
    QList<const QWidget*> buttons;
    for (const QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        bool inList = false;
        for (const QWidget* w = button->parentWidget(); w && w != root && !inList; w = w->parentWidget())
            inList = qobject_cast<const QAbstractItemView*>(w) != nullptr;
        if (button->isVisible() && !inList && button->window() == root->window())
            buttons.append(button);
    }
    return inView(root, buttons);
}

} // namespace LayoutCheck
