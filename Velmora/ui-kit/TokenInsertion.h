#pragma once

#include <QList>
#include <QString>

// The placeholder tokens a message template can hold, and how a chip adds one to the text being edited.
class TokenInsertion {
public:
    struct Token {
        QString label; // the chip's title
        QString token; // what the chip inserts
    };

    // "First name" {first}, "Age" {age}, "Full name" {name}, in that order.
    static const QList<Token>& tokens();

    // The token always goes at the end, after one separating space unless the text is empty or already
    // ends with a space (a trailing line break still gets one).
    static QString appending(const QString& text, const QString& token);
};
