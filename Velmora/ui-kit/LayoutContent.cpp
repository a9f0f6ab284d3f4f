/*
 * Empties a layout from the front until takeAt returns null, detaching widgets for deferred
 * deletion and emptying nested layouts recursively.
 */
#include "ui-kit/LayoutContent.h"

#include <QLayout>
#include <QWidget>

void LayoutContent::removeAll(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout* nested = item->layout()) {
            removeAll(nested);
        }
        delete item;
    }
}
