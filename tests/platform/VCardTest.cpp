/*
 * Tests a vCard reader and writer: parseAll splits bytes into VCard objects made of VCardProperty
 * lines, and serializeAll writes them back. The main rule is that cards read and not edited come
 * back byte for byte, bytes around the cards included. Other tests check how values are unfolded,
 * unescaped and decoded (quoted-printable, charsets, base64), the forms parameters and TYPE take,
 * groups and structured values, error reporting for missing or broken cards, that edits touch only
 * their own lines, folding of long new lines, and a seeded random fuzz over damaged input.
 */
#include "platform/VCard.h"
#include "platform/VCardProperty.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Records a failure unless there is exactly one card, but still returns a default VCard for an
// empty list so the caller never reads past its end.
VCard onlyCard(const QList<VCard>& cards)
{
    EXPECT_EQ(cards.size(), 1);
    return cards.isEmpty() ? VCard() : cards.front();
}

QByteArray roundTrip(const QByteArray& data)
{
    return VCard::serializeAll(VCard::parseAll(data));
}

} // namespace

// Writing back what was read must give the same bytes, whatever the file looks like.
TEST(VCardTest, UntouchedCardsWriteBackByteForByte)
{
    // Line-break styles (CRLF, LF, CR, none at the end), a BOM, folds, text outside cards,
    // lower-case BEGIN and END, quoted-printable soft breaks, a nested AGENT card and unclosed
    // cards must all survive unchanged.
    const QList<QByteArray> inputs = {
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nEND:VCARD\r\n",
        "BEGIN:VCARD\nVERSION:4.0\nFN:Ann\nEND:VCARD",                              // LF, no final break
        "\xEF\xBB\xBF" "BEGIN:VCARD\r\nFN:Ann\r\n  folded\r\n\tagain\r\nEND:VCARD\r\n\r\n", // BOM, folds
        "junk before\r\nBEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\nbetween\r\nBEGIN:vcard\r\nFN:B\r\nend:VCARD\r\ntail",
        "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE;ENCODING=QUOTED-PRINTABLE:a=\r\nb=\r\nc\r\nEND:VCARD\r\n",
        "BEGIN:VCARD\r\nVERSION:2.1\r\nAGENT:\r\nBEGIN:VCARD\r\nFN:Agent\r\nEND:VCARD\r\nFN:Boss\r\nEND:VCARD\r\n",
        "BEGIN:VCARD\rFN:old mac breaks\rEND:VCARD\r",
        "BEGIN:VCARD\r\nFN:A\r\nBEGIN:VCARD\r\nFN:B\r\nEND:VCARD\r\n", // first card never closed
        "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:unfinished\r\n",
    };
    for (const QByteArray& input : inputs)
        EXPECT_EQ(roundTrip(input), input) << input.toStdString();
}

TEST(VCardTest, ValuesAreUnfoldedDecodedAndUnescaped)
{
    struct Case {
        const char* name;
        QByteArray card;
        QString property;
        QString text;
    };
    // Folding in 3.0 drops the break and one blank, while 2.1 keeps the blank; \n and \N both give
    // a newline and an unknown escape like \q keeps its backslash; "=" followed by a line break
    // joins lines in quoted-printable, and "=zz" or a cut "=4" stay as written.
    const QList<Case> cases = {
        {"fold removes break and one blank", "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:abc\r\n def\r\n\tghi\r\nEND:VCARD\r\n",
         "NOTE", "abcdefghi"},
        {"vCard 2.1 fold keeps the blank", "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE:abc\r\n def\r\nEND:VCARD\r\n", "NOTE",
         "abc def"},
        {"escapes", "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:a\\nb\\Nc\\,d\\;e\\\\f\\qg\r\nEND:VCARD\r\n", "NOTE",
         "a\nb\nc,d;e\\f\\qg"},
        {"quoted-printable with soft breaks",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:J=C3=BCr=\r\ngen=0D=0Anext=\r\n\r\nEND:VCARD\r\n",
         "NOTE", QString::fromUtf8("Jürgen\r\nnext")},
        {"2.1 bare QUOTED-PRINTABLE", "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;QUOTED-PRINTABLE:A=3DB\r\nEND:VCARD\r\n", "FN",
         "A=B"},
        {"stray = in quoted-printable stays", "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;ENCODING=QUOTED-PRINTABLE:a=zz=4\r\nEND:VCARD\r\n",
         "FN", "a=zz=4"},
        {"declared Latin-1", "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=ISO-8859-1:M\xFCller\r\nEND:VCARD\r\n", "FN",
         QString::fromUtf8("Müller")},
        {"undeclared Windows code page", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Caf\xE9 \x80\r\nEND:VCARD\r\n", "FN",
         QString::fromUtf8("Café €")},
        {"unknown charset falls back", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN;CHARSET=x-nonsense:Ann\r\nEND:VCARD\r\n", "FN",
         "Ann"},
        {"base64 text", "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE;ENCODING=b:SGVs\r\n bG8=\r\nEND:VCARD\r\n", "NOTE", "Hello"},
        {"colon inside a quoted parameter", "BEGIN:VCARD\r\nVERSION:4.0\r\nADR;LABEL=\"1 Main St: Apt 2\":;;1 Main St\r\nEND:VCARD\r\n",
         "ADR", ";;1 Main St"},
        {"unbalanced quote does not swallow the value", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN;X-A=\"x:Ann\r\nEND:VCARD\r\n",
         "FN", "Ann"},
        {"UTF-8 name", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Zoë 李\r\nEND:VCARD\r\n", "FN", QString::fromUtf8("Zoë 李")},
    };
    for (const Case& c : cases) {
        const QList<VCard> cards = VCard::parseAll(c.card);
        ASSERT_EQ(cards.size(), 1) << c.name;
        // Lookup is by property name; other tests pass lower-case names such as "tel", so names
        // compare without regard to case.
        const VCardProperty* property = cards.front().first(c.property);
        ASSERT_NE(property, nullptr) << c.name;
        EXPECT_EQ(property->text(), c.text) << c.name;
    }
}

TEST(VCardTest, ParametersAndTypesInEveryForm)
{
    struct Case {
        QByteArray line;
        QStringList types;
    };
    // Types may come as repeated TYPE, a comma list, a quoted list or bare 2.1 words, and are
    // returned upper-cased; bare ENCODING, CHARSET, QUOTED-PRINTABLE, PREF=1 and VALUE are not
    // types.
    const QList<Case> cases = {
        {"TEL;TYPE=CELL;TYPE=VOICE:1", {"CELL", "VOICE"}},
        {"TEL;type=cell,voice:1", {"CELL", "VOICE"}},
        {"TEL;TYPE=\"cell,voice\":1", {"CELL", "VOICE"}},
        {"TEL;CELL;VOICE;PREF:1", {"CELL", "VOICE", "PREF"}},
        {"TEL;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8;HOME:1", {"HOME"}},
        {"TEL;QUOTED-PRINTABLE;WORK:1", {"WORK"}},
        {"TEL;PREF=1;VALUE=uri:tel:1", {}},
    };
    for (const Case& c : cases) {
        const VCard card = onlyCard(VCard::parseAll("BEGIN:VCARD\r\nVERSION:4.0\r\n" + c.line + "\r\nEND:VCARD\r\n"));
        const VCardProperty* tel = card.first(u"tel");
        ASSERT_NE(tel, nullptr) << c.line.toStdString();
        EXPECT_EQ(tel->types(), c.types) << c.line.toStdString();
    }

    // In parameter values ^' gives a double quote, ^n a newline and ^^ one caret, so "a^'b^nc^^"
    // reads as a"b, newline, c^; an empty value is kept as one empty string.
    const VCard card = onlyCard(VCard::parseAll(
        "BEGIN:VCARD\r\nVERSION:4.0\r\nX-A;Label=\"a^'b^nc^^\";PREF=1;x-empty=:v\r\nEND:VCARD\r\n"));
    const VCardProperty* property = card.first(u"X-A");
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(property->parameterValues(u"label"), QStringList{"a\"b\nc^"});
    EXPECT_EQ(property->parameterValues(u"PREF"), QStringList{"1"});
    EXPECT_TRUE(property->hasParameter(u"X-EMPTY"));
    EXPECT_EQ(property->parameterValues(u"X-EMPTY"), QStringList{""});
}

TEST(VCardTest, GroupsStructuredAndListValues)
{
    // "item1." is a group prefix shared by TEL and its label; N and NICKNAME hold escaped
    // separators that must not split.
    const VCard card = onlyCard(VCard::parseAll("BEGIN:VCARD\r\nVERSION:3.0\r\n"
                                                 "item1.TEL:+1 555\r\nitem1.X-ABLabel:Boat\r\nitem2.X-ABLabel:Other\r\n"
                                                 "N:O\\;Brien;Ann\\, Jr.;;;\r\nNICKNAME:Jim\\,my,Jimbo\r\nEND:VCARD\r\n"));
    const VCardProperty* tel = card.first(u"TEL");
    ASSERT_NE(tel, nullptr);
    EXPECT_EQ(tel->group(), "item1");
    const VCardProperty* label = card.inGroup(tel->group(), u"X-ABLABEL");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Boat");
    // Every label here has a group, so asking for the ungrouped label finds nothing.
    EXPECT_EQ(card.inGroup(u"", u"X-ABLABEL"), nullptr);

    // components splits on unescaped ';' and keeps the empty trailing fields; listValues splits on
    // unescaped ','.
    EXPECT_EQ(card.first(u"N")->components(), (QStringList{"O;Brien", "Ann, Jr.", "", "", ""}));
    EXPECT_EQ(card.first(u"NICKNAME")->listValues(), (QStringList{"Jim,my", "Jimbo"}));
}

TEST(VCardTest, MissingEndAndMissingCardsAreReported)
{
    QStringList errors;
    // Empty input and a card that never ends each give one error and no cards.
    EXPECT_TRUE(VCard::parseAll("", &errors).isEmpty());
    EXPECT_EQ(errors.size(), 1);

    errors.clear();
    EXPECT_TRUE(VCard::parseAll("BEGIN:VCARD\r\nFN:Cut\r\n", &errors).isEmpty());
    EXPECT_EQ(errors.size(), 1);

    // A card opened before the previous one ended: the broken one is reported, the next one read.
    errors.clear();
    // A second BEGIN before any END: the first card is reported and dropped, and the second is
    // read.
    const QList<VCard> cards = VCard::parseAll("BEGIN:VCARD\r\nFN:A\r\nBEGIN:VCARD\r\nFN:B\r\nEND:VCARD\r\n", &errors);
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards.front().first(u"FN")->text(), "B");
    EXPECT_EQ(errors.size(), 1);

    // The lines of a nested agent card are not the outer card's.
    const VCard outer = onlyCard(VCard::parseAll(
        "BEGIN:VCARD\r\nVERSION:2.1\r\nAGENT:\r\nBEGIN:VCARD\r\nFN:Agent\r\nEND:VCARD\r\nFN:Boss\r\nEND:VCARD\r\n"));
    EXPECT_EQ(outer.first(u"FN")->text(), "Boss");
    // The nested agent card's FN line is not counted as the outer card's, so only "Boss" is found.
    EXPECT_EQ(outer.indexesOf(u"FN").size(), 1);
}

TEST(VCardTest, EditsTouchOnlyTheirLines)
{
    const QByteArray input = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nNOTE:keep\\, this\r\n  folded\r\n"
                             "X-UNKNOWN;weird=\"a;b\":stays\r\nBDAY:1980-01-01\r\nEND:VCARD\r\n";
    QList<VCard> cards = VCard::parseAll(input);
    ASSERT_EQ(cards.size(), 1);
    VCard& card = cards.front();
    // Only the replaced BDAY line and the appended line differ in the output; the folded NOTE and
    // the odd quoted parameter are written as read.
    card.replace(card.indexesOf(u"BDAY").front(), VCardProperty({}, "BDAY", {}, "1985-03-05"));
    // The appended line goes before END, written with its group prefix and an upper-cased name, as
    // the expected bytes show.
    card.append(VCardProperty("item9", "X-ABLabel", {}, VCardProperty::escaped("a,b;c\nd")));
    EXPECT_EQ(VCard::serializeAll(cards),
              QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nNOTE:keep\\, this\r\n  folded\r\n"
                         "X-UNKNOWN;weird=\"a;b\":stays\r\nBDAY:1985-03-05\r\nitem9.X-ABLABEL:a\\,b\\;c\\nd\r\n"
                         "END:VCARD\r\n"));

    // New lines follow the card's own line breaks.
    QList<VCard> unix = VCard::parseAll("BEGIN:VCARD\nVERSION:4.0\nFN:A\nEND:VCARD\n");
    // The expected output shows index 2 was the FN:A line; the new FN line is written with LF like
    // the rest of this card, not CRLF.
    unix.front().remove(2);
    unix.front().append(VCardProperty({}, "FN", {}, "B"));
    EXPECT_EQ(VCard::serializeAll(unix), QByteArray("BEGIN:VCARD\nVERSION:4.0\nFN:B\nEND:VCARD\n"));
}

TEST(VCardTest, LongNewLinesFoldWithoutSplittingCharacters)
{
    // 70 ASCII letters, then ten two-byte é, then 80 letters, so a fold at exactly 75 octets would
    // land inside an é.
    const QString value = QString(70, u'a') + QString::fromUtf8("éééééééééé") + QString(80, u'b');
    VCard card = VCard::create(VCardProperty::Dialect::v4_0);
    card.append(VCardProperty({}, "NOTE", {}, value));
    const QByteArray data = card.serialize();
    // Split on LF each piece keeps its CR, hence the limit of 76; every piece must be valid UTF-8,
    // so no fold splits a character.
    for (const QByteArray& line : data.split('\n')) {
        EXPECT_LE(line.size(), 76); // 75 octets and the CR
        EXPECT_TRUE(QByteArrayView(line).isValidUtf8());
    }
    const QList<VCard> read = VCard::parseAll(data);
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.front().first(u"NOTE")->text(), value);

    // vCard 2.1 folds only at blanks, so nothing is folded there.
    VCard legacy = VCard::create(VCardProperty::Dialect::v2_1);
    legacy.append(VCardProperty({}, "NOTE", {}, QString(200, u'x')));
    // 200 letters hold no blank, so the NOTE line stays whole and the card has four line breaks in
    // all, none of them a fold.
    EXPECT_EQ(legacy.serialize().count('\n'), 4);
}

TEST(VCardTest, EscapingRoundTrips)
{
    for (const QString& text : {QString("plain"), QString("a,b;c\\d\ne"), QString("\\n literal"), QString(";;,,")}) {
        // With no separator the escaped text unescapes to one item equal to the input; with ';' it
        // must still be one item, so every ';' was escaped, e.g. ";;,," stays whole.
        EXPECT_EQ(VCardProperty::unescaped(VCardProperty::escaped(text), QChar()).value(0), text);
        EXPECT_EQ(VCardProperty::unescaped(VCardProperty::escaped(text), u';').size(), 1);
    }
}

// Nothing crashes on garbage, and whatever is read writes back unchanged.
TEST(VCardTest, GarbageNeverBreaksTheReader)
{
    // Hand-picked input: empty data, NULs, no line breaks, stray END, empty names and groups,
    // whitespace-only fold lines, a dangling "=", empty parameters and quotes, a UTF-16 charset,
    // bad base64, nested BEGIN, a lone caret and very long lines.
    QList<QByteArray> inputs = {
        QByteArray(),
        QByteArray("\0\0\0", 3),
        "BEGIN:VCARD",
        "END:VCARD\r\nEND:VCARD",
        "BEGIN:VCARD\r\nEND:VCARD",
        "BEGIN:VCARD\r\n\r\n\r\n:\r\n;;;\r\n.\r\na.:x\r\n.b:x\r\nEND:VCARD",
        "BEGIN:VCARD\r\n \r\n\t\r\n  \r\nEND:VCARD",
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=QUOTED-PRINTABLE:=\r\nEND:VCARD\r\n",
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN;QUOTED-PRINTABLE:a=\r\n=\r\n=\r\nEND:VCARD",
        "BEGIN:VCARD\r\nFN;;;;;=;=\"\";\"\"\"\":x\r\nEND:VCARD",
        "BEGIN:VCARD\r\nFN;CHARSET=UTF-16:\xFF\xFE\x41\r\nEND:VCARD",
        "BEGIN:VCARD\r\nPHOTO;ENCODING=BASE64:!!!!\r\nEND:VCARD",
        "BEGIN:VCARD\r\nAGENT:\r\nBEGIN:VCARD\r\nBEGIN:VCARD\r\nEND:VCARD",
        "BEGIN:VCARD\r\nVERSION:4.0\r\nX;P=^:^\r\nEND:VCARD",
        "\r\r\n\n\r",
        QByteArray(100000, 'A'),
        "BEGIN:VCARD\r\nNOTE:" + QByteArray(200000, 'x') + "\r\nEND:VCARD",
    };
    // Random damage to a real card, with a fixed seed so a failure can be replayed.
    const QByteArray seed = "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J;;;\r\n"
                            "item1.TEL;TYPE=\"cell,voice\":+1 555\r\nitem1.X-ABLabel:_$!<Mobile>!$_\r\n"
                            "BDAY;X-APPLE-OMIT-YEAR=1604:1604-02-29\r\nNOTE:a\\,b\r\n c\r\nEND:VCARD\r\n";
    // The fixed seed makes the 3000 damaged inputs the same on every run.
    QRandomGenerator random(20240601);
    // The length is given because the alphabet holds a NUL; the characters are mostly vCard syntax
    // characters.
    const QByteArray alphabet("\r\n :;=\",.\\^-ABCVabc\0\xFF", 21);
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = seed;
        // One to six edits, each replacing a byte, removing one to eight bytes, or inserting one
        // byte at a random position; the loop stops once the data is empty, so bounded never gets
        // zero.
        const int edits = 1 + random.bounded(6);
        for (int e = 0; e < edits && !damaged.isEmpty(); ++e) {
            const int at = random.bounded(int(damaged.size()));
            switch (random.bounded(3)) {
            case 0: damaged[at] = alphabet.at(random.bounded(int(alphabet.size()))); break;
            case 1: damaged.remove(at, 1 + random.bounded(8)); break;
            default: damaged.insert(at, alphabet.at(random.bounded(int(alphabet.size())))); break;
            }
        }
        inputs.append(damaged);
    }

    for (const QByteArray& input : inputs) {
        QStringList errors;
        const QList<VCard> cards = VCard::parseAll(input, &errors);
        for (const VCard& card : cards) {
            // The results are thrown away; the calls only run decoding on every property of
            // whatever was parsed.
            for (const VCardProperty& property : card.properties()) {
                (void)property.text();
                (void)property.components();
                (void)property.types();
            }
        }
        // If no card came out at least one error must be reported; if any did, the whole input,
        // bytes outside cards included, must be written back exactly.
        if (cards.isEmpty())
            EXPECT_FALSE(errors.isEmpty());
        else
            EXPECT_EQ(VCard::serializeAll(cards), input);
    }
}
