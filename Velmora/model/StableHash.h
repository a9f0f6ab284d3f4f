#pragma once

#include <QString>
#include <QtGlobal>

// A hash that is the same on every run and every device: h = (h * 31 + u) mod 2^31 over the Unicode scalar
// values u of the text, starting from 0. Always in 0 ... 2147483647.
qint64 stableHash(const QString& text);
