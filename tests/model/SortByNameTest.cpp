/*
 * Tests sortByName, which orders records by their name field using a locale's collation. It
 * ignores case but not accents, and records with equal names keep their original order. A small
 * record type with an id and a name lets each test read the resulting order as a list of ids.
 */
#include "model/SortByName.h"

#include <gtest/gtest.h>

namespace {

struct Named {
    QString id;
    QString name;
};

QStringList ids(const QList<Named>& records)
{
    QStringList result;
    for (const Named& r : records)
        result.append(r.id);
    return result;
}

} // namespace

TEST(SortByName, IgnoresCaseAndKeepsEqualNamesInOrder)
{
    // Alpha, alpha and ALPHA compare as equal, so they keep their given order 2, 3, 4. beta and
    // Beta likewise keep 1 before 5.
    QList<Named> records{{"1", "beta"}, {"2", "Alpha"}, {"3", "alpha"}, {"4", "ALPHA"}, {"5", "Beta"}};
    sortByName(records, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(ids(records), QStringList({"2", "3", "4", "1", "5"}));
}

TEST(SortByName, FollowsTheLocalesCollation)
{
    struct Case {
        QLocale locale;
        QStringList names;
        QStringList expected;
    };
    const Case cases[] = {
        // Letters, not code units: accented letters sort with their base letter, not after "z".
        {QLocale(QLocale::English, QLocale::UnitedStates),
         {"zebra", QString::fromUtf8("Émile"), "eve", "Adam"},
         {"Adam", QString::fromUtf8("Émile"), "eve", "zebra"}},
        // In Swedish "ö" is a letter after "z".
        {QLocale(QLocale::Swedish, QLocale::Sweden),
         {QString::fromUtf8("Örjan"), "Zlatan", "Olle"},
         {"Olle", "Zlatan", QString::fromUtf8("Örjan")}},
        // In German it sorts with "o".
        {QLocale(QLocale::German, QLocale::Germany),
         {QString::fromUtf8("Örjan"), "Zlatan", "Olle"},
         {"Olle", QString::fromUtf8("Örjan"), "Zlatan"}},
    };
    // Ids equal the names here, so the expected lists are written as names.
    for (const Case& c : cases) {
        QList<Named> records;
        for (const QString& name : c.names)
            records.append({name, name});
        sortByName(records, c.locale);
        EXPECT_EQ(ids(records), c.expected) << c.locale.name().toStdString();
    }
}

TEST(SortByName, AccentsStillCount)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Case is ignored but accents are not: resume sorts before résumé, and neither Resume nor
    // resume sorts before the other.
    EXPECT_TRUE(localizedCaseInsensitiveLess("resume", QString::fromUtf8("résumé"), english));
    EXPECT_FALSE(localizedCaseInsensitiveLess(QString::fromUtf8("résumé"), "resume", english));
    EXPECT_FALSE(localizedCaseInsensitiveLess("Resume", "resume", english));
    EXPECT_FALSE(localizedCaseInsensitiveLess("resume", "Resume", english));
}

TEST(SortByName, EmptyAndSingleLists)
{
    QList<Named> none;
    // Called without a locale. An empty list and a one-element list, whose name is empty, come
    // back unchanged.
    sortByName(none);
    EXPECT_TRUE(none.isEmpty());
    QList<Named> one{{"1", ""}};
    sortByName(one);
    EXPECT_EQ(ids(one), QStringList({"1"}));
}
