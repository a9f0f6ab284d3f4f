#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QList>

// The two brand colours, the brand gradient and the avatar gradients. Each is built once, the first time
// anything asks for it (thread-safe), and shared afterwards.

const QColor& brandCoral();
const QColor& brandPink();

// Coral to pink, from the top-leading corner to the bottom-trailing corner of whatever it fills (the
// gradient uses object-bounding coordinates, so one instance fits every shape).
const QLinearGradient& brandGradient(Qt::LayoutDirection direction = Qt::LeftToRight);

// The same gradient in deeper shades of the two colours (hue kept) that white text and symbols read on at
// 4.5:1 or better everywhere along it: the brand colours themselves are too light for white text.
const QLinearGradient& brandTextGradient(Qt::LayoutDirection direction = Qt::LeftToRight);

struct AvatarGradient {
    QColor first;  // top-leading
    QColor second; // bottom-trailing
};

// The six avatar colour pairs, in order.
const QList<AvatarGradient>& avatarGradients();

// A linear gradient from the top-leading to the bottom-trailing corner of the shape it fills.
QLinearGradient diagonalGradient(const QColor& first, const QColor& second,
                                 Qt::LayoutDirection direction = Qt::LeftToRight);
