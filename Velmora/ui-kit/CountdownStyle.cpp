#include "ui-kit/CountdownStyle.h"

QString CountdownStyle::text(int days)
{
    if (days == 0)
        return QStringLiteral("Today");
    if (days == 1)
        return QStringLiteral("Tomorrow");
    return QString::number(days) + QStringLiteral(" days");
}
