#include "platform/PlatformContact.h"

#include <QHash>

QString PlatformContact::localizedLabel(const QString& label)
{
    static const QHash<QString, QString> standard = {
        {QStringLiteral("_$!<Mobile>!$_"), QStringLiteral("mobile")},
        {QStringLiteral("iPhone"), QStringLiteral("iPhone")},
        {QStringLiteral("_$!<Home>!$_"), QStringLiteral("home")},
        {QStringLiteral("_$!<Work>!$_"), QStringLiteral("work")},
        {QStringLiteral("_$!<Main>!$_"), QStringLiteral("main")},
        {QStringLiteral("_$!<Pager>!$_"), QStringLiteral("pager")},
        {QStringLiteral("_$!<HomeFAX>!$_"), QStringLiteral("home fax")},
        {QStringLiteral("_$!<WorkFAX>!$_"), QStringLiteral("work fax")},
        {QStringLiteral("_$!<OtherFAX>!$_"), QStringLiteral("other fax")},
        {QStringLiteral("_$!<Other>!$_"), QStringLiteral("other")},
        {QStringLiteral("_$!<Anniversary>!$_"), QStringLiteral("anniversary")},
        {QStringLiteral("_$!<HomePage>!$_"), QStringLiteral("homepage")},
        {QStringLiteral("_$!<School>!$_"), QStringLiteral("school")},
    };
    const auto found = standard.constFind(label);
    if (found != standard.constEnd())
        return *found;
    // Another label in the address book's own brackets: its inner word.
    if (label.size() > 8 && label.startsWith(u"_$!<") && label.endsWith(u">!$_"))
        return label.mid(4, label.size() - 8).toLower();
    return label;
}
