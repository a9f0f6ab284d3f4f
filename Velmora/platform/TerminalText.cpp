/*
 * Copies the text one UTF-16 unit at a time, writing backslash, tab, CR and LF as two-character
 * escapes and any other control as \xHH.
 */
#include "platform/TerminalText.h"

QString TerminalText::escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // E.g. ESC becomes \x1B and BEL becomes \x07, padded to two hex digits.
        switch (c.unicode()) {
        case u'\\': out += QLatin1String("\\\\"); continue;
        case u'\t': out += QLatin1String("\\t"); continue;
        case u'\r': out += QLatin1String("\\r"); continue;
        case u'\n': out += QLatin1String("\\n"); continue;
        default: break;
        }
        // C0, DEL and C1: the characters a terminal acts on.
        if (c.category() == QChar::Other_Control)
            out += QLatin1String("\\x") + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
        else
            out += c;
    }
    return out;
}
