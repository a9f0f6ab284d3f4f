/*
 * Gives combo boxes an accessible interface through a factory that is registered with QAccessible
 * once per process. text() names a box by its accessible name, else by the text of the label whose
 * buddy it is, else by its current text. It always reports the current text as the value. state()
 * adds expandable and expanded or collapsed from the popup view's visibility. Both added actions
 * open the popup.
 */
#include "ui-kit/ComboBoxAccessible.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>

namespace {

QAccessibleInterface* comboBoxFactory(const QString& className, QObject* object)
{
    // Returning nullptr leaves every other class to other factories and to Qt's own interfaces.
    if (className == QLatin1String("QComboBox") && object && object->isWidgetType())
        return new ComboBoxAccessible(static_cast<QComboBox*>(object));
    return nullptr;
}

// The text of the label whose buddy the box is, without its mnemonic marks.
QString labelOf(const QComboBox* box)
{
    // Scans every QLabel in the box's window and takes the first whose buddy is this box; the scan
    // runs on each Name query.
    for (const QLabel* label : box->window()->findChildren<QLabel*>()) {
        if (label->buddy() == box) {
            QString text = label->text();
            // Strips the mnemonic marks: "&Remind me && more" comes out as "Remind me & more".
            text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
            return text.replace(QStringLiteral("&&"), QStringLiteral("&"));
        }
    }
    return {};
}

} // namespace

ComboBoxAccessible::ComboBoxAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

void ComboBoxAccessible::install()
{
    // The static's initializer runs once and thread-safely, so only the first call installs the
    // factory.
    static const bool installed = [] {
        QAccessible::installFactory(comboBoxFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

QComboBox* ComboBoxAccessible::box() const
{
    return static_cast<QComboBox*>(widget());
}

QString ComboBoxAccessible::text(QAccessible::Text kind) const
{
    switch (kind) {
    case QAccessible::Name: {
        if (!box()->accessibleName().isEmpty())
            return box()->accessibleName();
        const QString label = labelOf(box());
        return label.isEmpty() ? box()->currentText() : label;
    }
    case QAccessible::Value: return box()->currentText();
    default: return QAccessibleWidget::text(kind);
    }
}

QAccessible::State ComboBoxAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    // The popup counts as open while its view is visible; a box with no view reports collapsed.
    const bool open = box()->view() && box()->view()->isVisible();
    state.expanded = open;
    state.collapsed = !open;
    return state;
}

QStringList ComboBoxAccessible::actionNames() const
{
    // Show-menu and press come ahead of the base widget's actions, and doAction sends both to
    // showPopup.
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
}

void ComboBoxAccessible::doAction(const QString& action)
{
    if (action == showMenuAction() || action == pressAction())
        box()->showPopup();
    else
        QAccessibleWidget::doAction(action);
}
