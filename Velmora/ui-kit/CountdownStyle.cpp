#include "ui-kit/CountdownStyle.h"
#include "ui-kit/LocaleText.h"

QString CountdownStyle::text(int days)
{
    if (days == 0)
        return QStringLiteral("Today");
    if (days == 1)
        return QStringLiteral("Tomorrow");
    // Never one here: 0 and 1 have their words above.
    return LocaleText::number(days) + QStringLiteral(" days");
}
