/*
 * Finds a candidate row in the add-to-family sheet's list by checking
 * AddToFamilyView::contactIDRole on each row of column 0. The other helpers build on that lookup:
 * one reports whether the row is offered, one whether it is ticked, and one clicks it. A click
 * first scrolls the row into view, then presses at the centre of its visual rect.
 */
#pragma once

// The add-to-family sheet's candidates as a test reaches them: by the person's identifier, clicked where the
// row is drawn.

#include "screens/family/AddToFamilyView.h"

#include <QAbstractItemModel>
#include <QListView>
#include <QTest>

inline QModelIndex candidateIndex(const AddToFamilyView& sheet, const QString& contactID)
{
    const QAbstractItemModel* model = sheet.list()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(AddToFamilyView::contactIDRole).toString() == contactID)
            return index;
    }
    // An invalid index means no row carries that identifier. offers reads this as false, and
    // isTicked also gets false because the empty data never equals Qt::Checked.
    return {};
}

inline bool offers(const AddToFamilyView& sheet, const QString& contactID)
{
    return candidateIndex(sheet, contactID).isValid();
}

inline bool isTicked(const AddToFamilyView& sheet, const QString& contactID)
{
    return candidateIndex(sheet, contactID).data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

inline void clickCandidate(AddToFamilyView& sheet, const QString& contactID)
{
    const QModelIndex index = candidateIndex(sheet, contactID);
    ASSERT_TRUE(index.isValid()) << contactID.toStdString();
    // Scrolling first keeps visualRect inside the viewport, so the click lands on the drawn row
    // rather than off screen.
    sheet.list()->scrollTo(index);
    QTest::mouseClick(sheet.list()->viewport(), Qt::LeftButton, {}, sheet.list()->visualRect(index).center());
}
