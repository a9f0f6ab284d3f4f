/*
 * Supplies the fixed chip token list and the rule for adding a token to the end of the edited
 * text.
 */
#include "ui-kit/TokenInsertion.h"

const QList<TokenInsertion::Token>& TokenInsertion::tokens()
{
    // Built once on first call; every caller gets a reference to this same list.
    static const QList<Token> all = {
        {QStringLiteral("First name"), QStringLiteral("{first}")},
        {QStringLiteral("Age"), QStringLiteral("{age}")},
        {QStringLiteral("Full name"), QStringLiteral("{name}")},
    };
    return all;
}

QString TokenInsertion::appending(const QString& text, const QString& token)
{
    QString result = text;
    if (!result.isEmpty() && !result.endsWith(u' '))
        result += u' ';
    return result + token;
}
