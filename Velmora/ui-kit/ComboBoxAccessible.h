#pragma once

#include <QAccessibleWidget>

class QComboBox;

// A pop-up menu as a screen reader reads it: named by what it is for (its accessible name, else the label
// that names it), with its current choice as the value. Qt's own interface on Linux gives the current choice
// as the name too, so "Remind me before a birthday" was read as "Off". Installed once for the application.
class ComboBoxAccessible : public QAccessibleWidget {
public:
    explicit ComboBoxAccessible(QComboBox* box);

    // Makes every pop-up menu of the application use this interface; later calls do nothing. Runs before the
    // first menu is built, so that no menu keeps an interface made before.
    static void install();

    QString text(QAccessible::Text kind) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& action) override;

private:
    QComboBox* box() const;
};
