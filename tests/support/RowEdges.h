#pragma once

// Where each row of a card starts to draw: the first column, from the card's leading edge, whose pixels
// differ from the card's own colour. Rows of one card look aligned when they all start at one column (a
// symbol may start a pixel in, inside its square), so
//
//     EXPECT_LE(RowEdges::spread(card), 1) << RowEdges::describe(card).toStdString();
//
// catches a row that brings padding of its own (a flat push button's, a second card's).

#include "ui-kit/Card.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QStringList>
#include <QWidget>

#include <limits>

namespace RowEdges {

struct Row {
    QString name;
    int start; // from the card's leading edge
};

inline bool isInk(QRgb pixel, QRgb background)
{
    return qAbs(qRed(pixel) - qRed(background)) + qAbs(qGreen(pixel) - qGreen(background))
        + qAbs(qBlue(pixel) - qBlue(background)) > 60;
}

inline QString nameOf(QLayoutItem* item)
{
    QWidget* widget = item->widget();
    if (!widget)
        return QStringLiteral("layout");
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += u'#' + widget->objectName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && !button->text().isEmpty())
        name += QStringLiteral(" \"") + button->text() + u'"';
    else if (const auto* label = qobject_cast<const QLabel*>(widget); label && !label->text().isEmpty())
        name += QStringLiteral(" \"") + label->text().left(30) + u'"';
    return name;
}

// The visible rows of the card with the column each starts at; rows that draw nothing are left out.
inline QList<Row> rows(Card* card)
{
    const QImage picture = card->grab().toImage();
    const qreal ratio = picture.devicePixelRatio();
    const QRgb background = picture.pixel(int(picture.width() / 2), int(2 * ratio));
    QList<Row> found;
    QLayout* layout = card->contentLayout();
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() && !item->widget()->isVisible())
            continue;
        const QRect band = item->geometry();
        if (band.isEmpty())
            continue;
        int start = std::numeric_limits<int>::max();
        for (int y = int(band.top() * ratio); y <= int(band.bottom() * ratio) && y < picture.height(); ++y) {
            for (int x = 0; x < qMin(start, picture.width()); ++x) {
                if (isInk(picture.pixel(x, y), background)) {
                    start = x;
                    break;
                }
            }
        }
        if (start != std::numeric_limits<int>::max())
            found.append({nameOf(item), int(start / ratio)});
    }
    return found;
}

// How far apart the leftmost and rightmost starts are.
inline int spread(Card* card)
{
    int least = std::numeric_limits<int>::max();
    int most = std::numeric_limits<int>::min();
    for (const Row& row : rows(card)) {
        least = qMin(least, row.start);
        most = qMax(most, row.start);
    }
    return least > most ? 0 : most - least;
}

inline QString describe(Card* card)
{
    QStringList lines;
    for (const Row& row : rows(card))
        lines.append(QStringLiteral("%1 starts at %2").arg(row.name).arg(row.start));
    return lines.join(u'\n');
}

} // namespace RowEdges
