#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>

class QEvent;
class QHBoxLayout;
class QLabel;
class QPalette;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The pieces the first-run screens (onboarding, delivery setup, the test text sheet) are built from, and
// the one place that keeps their colours in step with the appearance: every piece remembers its tint, and
// refresh() repaints them all for the palette in force.
class OnboardingViewStyle {
public:
    enum class Tint { primary, secondary, tertiary, accent, green, orange };

    static QColor colour(Tint tint, const QPalette& palette);

    // A label in the font and tint, never interpreting its text as markup.
    static QLabel* text(const QString& text, const QFont& font, Tint tint = Tint::primary,
                        Qt::Alignment alignment = Qt::AlignLeading | Qt::AlignVCenter, bool wraps = true);
    // A named symbol sized for the font, centred in a column of the given width.
    static QLabel* symbol(const QString& name, const QFont& font, Tint tint, int width);
    // A filled button in the accent colour with white text, for a screen's main action.
    static QPushButton* prominentButton(const QString& title, const QFont& font, int verticalPadding = 6);

    // The bold system font at a size given against the 13-point body size, scaled like the text styles.
    static QFont displayFont(qreal points);

    // Gives screen the column of a first-run screen: padded, a stretch above, then the app's badge at
    // badgeSize. The caller adds the rest.
    static QVBoxLayout* badgeColumn(QWidget* screen, int padding, int spacing, int badgeSize);
    // A screen's heading: a centred title in the display font at titlePoints over a muted centred line.
    static QWidget* heading(const QString& title, qreal titlePoints, const QString& subtitle, int spacing);
    // A symbol in the accent colour beside a headline title over a muted line; whatever the caller adds
    // after goes at the trailing end.
    static QHBoxLayout* symbolRow(const QString& symbol, const QString& title, const QString& text,
                                  const QFont& symbolFont, int symbolWidth, Qt::Alignment symbolAlignment);

    // Holds the widget centred; it takes the room it is given up to its maximum width.
    static QHBoxLayout* centred(QWidget* widget);

    // Re-tints every piece under root (root included) for its current palette.
    static void refresh(QWidget* root);
    // For a screen's changeEvent: when root's palette changes, re-tints it (refresh) and then runs
    // alsoUpdate; palette changes that arrive while that runs are ignored.
    static void followPalette(QWidget* root, QEvent* event, const std::function<void()>& alsoUpdate = {});

private:
    static void tint(QWidget* widget, const QPalette& source);
};
