#pragma once

#include <QString>

// Trims blanks within a line from both ends: tabs and space characters (the ordinary space and the other
// Unicode space separators such as the no-break space), never line breaks.
QString trimSpacesAndTabs(const QString& text);

// Trims every Unicode white space character, line breaks included, from both ends.
QString trimWhitespaceAndNewlines(const QString& text);
