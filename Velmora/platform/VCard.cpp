/*
 * Reads a byte buffer holding one or more vCards into VCard objects whose properties are built
 * from both their unfolded text and their raw bytes. parseAll splits the data into physical lines
 * and joins folds and quoted-printable soft breaks into logical lines. It tracks depth so a 2.1
 * AGENT's nested card stays inside its parent, takes the dialect from the first top-level VERSION,
 * and only then parses each logical line. Text outside cards is kept in m_before and m_after for
 * serialize. Editing goes by property index, and insert keeps new lines before the closing
 * END:VCARD.
 */
#include "platform/VCard.h"

namespace {

// Byte offsets into the data; for a last line without a break, contentEnd equals end.
struct PhysicalLine {
    qsizetype start = 0;
    qsizetype contentEnd = 0; // before the line break
    qsizetype end = 0;        // after the line break
};

QList<PhysicalLine> physicalLines(QByteArrayView data)
{
    QList<PhysicalLine> lines;
    qsizetype start = 0;
    const qsizetype size = data.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n') {
            lines.append({start, i, i + 1});
            start = i + 1;
        } else if (c == '\r') {
            // CR LF, a lone CR, or CR CR LF as some old phones export: each is one line break.
            qsizetype end = i + 1;
            if (end < size && data[end] == '\n')
                end += 1;
            else if (end + 1 < size && data[end] == '\r' && data[end + 1] == '\n')
                end += 2;
            // E.g. "A\r\r\nB" gives {0, 1, 4} and then {4, 5, 5}.
            lines.append({start, i, end});
            start = end;
            // Set to the last break byte so the loop's ++i resumes right after the break.
            i = end - 1;
        }
    }
    // A last line without a break is still kept; data ending in a break adds no empty line, and
    // empty data gives none.
    if (start < size)
        lines.append({start, size, size});
    return lines;
}

QByteArrayView content(QByteArrayView data, const PhysicalLine& line)
{
    return data.sliced(line.start, line.contentEnd - line.start);
}

bool equalsIgnoringCase(QByteArrayView text, QByteArrayView expected)
{
    return text.compare(expected, Qt::CaseInsensitive) == 0;
}

bool isBeginLine(QByteArrayView text)
{
    // Files saved by some editors start with a byte order mark.
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    return equalsIgnoringCase(text.trimmed(), "BEGIN:VCARD");
}

bool isEndLine(QByteArrayView text)
{
    return equalsIgnoringCase(text.trimmed(), "END:VCARD");
}

bool isFoldContinuation(QByteArrayView text)
{
    return !text.isEmpty() && (text.front() == ' ' || text.front() == '\t');
}

// Whether the part of a line before its first colon asks for quoted-printable.
bool declaresQuotedPrintable(QByteArrayView firstLine)
{
    // Only the part before the colon counts, so a value that mentions the word does not; toUpper
    // makes "encoding=quoted-printable" match.
    const qsizetype colon = firstLine.indexOf(':');
    const QByteArrayView head = colon < 0 ? firstLine : firstLine.first(colon);
    return head.toByteArray().toUpper().contains("QUOTED-PRINTABLE");
}

// An AGENT property with an empty value is followed by a nested card (vCard 2.1).
bool opensNestedCard(QByteArrayView unfolded)
{
    const qsizetype colon = unfolded.indexOf(':');
    if (colon < 0 || !unfolded.sliced(colon + 1).trimmed().isEmpty())
        return false;
    // The name loses parameters after ';' and a group before '.', so "a.AGENT;TYPE=x:" matches.
    QByteArrayView name = unfolded.first(colon);
    const qsizetype semicolon = name.indexOf(';');
    if (semicolon >= 0)
        name = name.first(semicolon);
    const qsizetype dot = name.indexOf('.');
    if (dot >= 0)
        name = name.sliced(dot + 1);
    return equalsIgnoringCase(name.trimmed(), "AGENT");
}

struct LogicalLine {
    qsizetype first = 0; // physical line indexes, inclusive
    qsizetype last = 0;
    QList<bool> softBreaks; // per continuation: true for a quoted-printable soft break, false for a fold
};

QByteArray unfolded(QByteArrayView data, const QList<PhysicalLine>& lines, const LogicalLine& logical,
                    VCardProperty::Dialect dialect)
{
    QByteArray out = content(data, lines.at(logical.first)).toByteArray();
    for (qsizetype i = logical.first + 1; i <= logical.last; ++i) {
        QByteArrayView next = content(data, lines.at(i));
        // A soft break drops the '=' ending the text so far and joins the next line whole. A fold
        // drops the next line's leading space or tab, except in 2.1, where it is kept: "NOTE:ab"
        // and " cd" give "NOTE:abcd" in 3.0 and "NOTE:ab cd" in 2.1.
        if (logical.softBreaks.at(i - logical.first - 1)) {
            if (out.endsWith('='))
                out.chop(1);
        } else if (dialect != VCardProperty::Dialect::v2_1) {
            next = next.sliced(1);
        }
        out += next;
    }
    return out;
}

VCardProperty::Dialect dialectOf(QByteArrayView versionValue)
{
    // Anything but exactly 2.1 or 4.0 after trimming, an unknown version included, is read as 3.0.
    const QByteArrayView value = versionValue.trimmed();
    if (value == "2.1")
        return VCardProperty::Dialect::v2_1;
    if (value == "4.0")
        return VCardProperty::Dialect::v4_0;
    return VCardProperty::Dialect::v3_0;
}

// A line as read whose value is quoted-printable and whose last physical line ends in "=".
bool endsInSoftBreak(const VCardProperty& property)
{
    if (!property.isOriginal())
        return false;
    QByteArrayView raw = property.raw();
    // Line break bytes are dropped first, so the '=' is looked for at the end of the content.
    while (raw.endsWith('\n') || raw.endsWith('\r'))
        raw.chop(1);
    return raw.endsWith('=') && declaresQuotedPrintable(raw);
}

} // namespace

QList<VCard> VCard::parseAll(QByteArrayView data, QStringList* errors)
{
    QList<VCard> cards;
    const QList<PhysicalLine> lines = physicalLines(data);
    qsizetype previousEnd = 0;
    qsizetype i = 0;
    auto fail = [errors](const QString& message) {
        if (errors)
            errors->append(message);
    };

    while (i < lines.size()) {
        // Lines outside a card are skipped here; they stay in the bytes kept around cards.
        if (!isBeginLine(content(data, lines.at(i)))) {
            ++i;
            continue;
        }

        // Gather the card's logical lines, up to its END:VCARD.
        QList<LogicalLine> logicals;
        QList<int> depths; // nesting depth each logical line stands in (1 = the card itself)
        int depth = 0;
        bool closed = false;
        qsizetype restartAt = -1;
        qsizetype j = i;
        while (j < lines.size()) {
            LogicalLine logical{j, j, {}};
            // Decided from the logical line's first physical line only.
            const bool quotedPrintable = declaresQuotedPrintable(content(data, lines.at(j)));
            while (logical.last + 1 < lines.size()) {
                const QByteArrayView current = content(data, lines.at(logical.last));
                const QByteArrayView next = content(data, lines.at(logical.last + 1));
                // A '=' right before END:VCARD is not joined, so the card still closes.
                if (quotedPrintable && current.endsWith('=') && !isEndLine(next)) {
                    logical.softBreaks.append(true);
                } else if (isFoldContinuation(next)) {
                    logical.softBreaks.append(false);
                } else {
                    break;
                }
                ++logical.last;
            }
            // Unfolded as 3.0 only to recognise BEGIN and END; the dialect is not known until the
            // card is gathered.
            const QByteArray text = unfolded(data, lines, logical, VCardProperty::Dialect::v3_0);
            if (isBeginLine(text)) {
                // At depth 1 a BEGIN nests only straight after a top-level AGENT line with an
                // empty value; deeper BEGINs always nest.
                if (depth == 1 && !(logicals.size() > 0 && depths.back() == 1
                                    && opensNestedCard(unfolded(data, lines, logicals.back(),
                                                                VCardProperty::Dialect::v3_0)))) {
                    // A new card before this one ended: this one is broken, the next starts here.
                    restartAt = j;
                    break;
                }
                ++depth;
            }
            logicals.append(logical);
            depths.append(depth);
            j = logical.last + 1;
            // Each END closes one level; reaching 0 ends the outer card.
            if (isEndLine(text) && --depth == 0) {
                closed = true;
                break;
            }
        }
        if (!closed) {
            fail(QStringLiteral("A card has no END:VCARD line."));
            // With no new BEGIN found, the rest holds no complete card and parsing stops;
            // otherwise it restarts there. previousEnd is not moved, so the broken card's bytes
            // land in the next card's m_before or the last card's m_after.
            if (restartAt < 0)
                break;
            i = restartAt;
            continue;
        }

        VCard card;
        // Everything since the previous card's end: skipped text and any broken card.
        card.m_before = data.sliced(previousEnd, lines.at(i).start - previousEnd).toByteArray();
        const PhysicalLine& beginLine = lines.at(i);
        // New lines end the way the card's lines do.
        if (beginLine.end > beginLine.contentEnd)
            card.m_lineEnding = data.sliced(beginLine.contentEnd, beginLine.end - beginLine.contentEnd).toByteArray();
        for (qsizetype k = 0; k < logicals.size(); ++k) {
            if (depths.at(k) != 1)
                continue;
            const QByteArray text = unfolded(data, lines, logicals.at(k), VCardProperty::Dialect::v3_0);
            // The first top-level VERSION wins, and a nested card's VERSION is ignored; the size
            // check keeps first(8) in range.
            if (text.size() >= 8 && equalsIgnoringCase(text.first(8), "VERSION:")) {
                card.m_dialect = dialectOf(QByteArrayView(text).sliced(8));
                break;
            }
        }
        for (qsizetype k = 0; k < logicals.size(); ++k) {
            const LogicalLine& logical = logicals.at(k);
            // From the first line's start to the last line's end, breaks included.
            QByteArray raw = data.sliced(lines.at(logical.first).start,
                                         lines.at(logical.last).end - lines.at(logical.first).start)
                                 .toByteArray();
            // The lines of a nested card are kept as they are; they belong to the AGENT property before them.
            if (depths.at(k) > 1) {
                // Nested lines are parsed from an empty view, carrying only their raw bytes.
                VCardProperty opaque = VCardProperty::parse(QByteArrayView(), std::move(raw), card.m_dialect);
                card.m_properties.append(std::move(opaque));
                continue;
            }
            card.m_properties.append(
                VCardProperty::parse(unfolded(data, lines, logical, card.m_dialect), std::move(raw), card.m_dialect));
        }
        previousEnd = lines.at(logicals.back().last).end;
        cards.append(std::move(card));
        i = logicals.back().last + 1;
    }

    if (cards.isEmpty()) {
        // Reported only when nothing else was, so a lone unterminated card gives just the missing
        // END message.
        if (errors && errors->isEmpty())
            fail(QStringLiteral("No vCard found."));
        return cards;
    }
    // Bytes after the last card attach to it, so serializeAll puts them back at the end.
    cards.back().m_after = data.sliced(previousEnd).toByteArray();
    return cards;
}

QByteArray VCard::serializeAll(const QList<VCard>& cards)
{
    QByteArray out;
    for (const VCard& card : cards)
        out += card.serialize();
    return out;
}

VCard VCard::create(VCardProperty::Dialect dialect)
{
    VCard card;
    card.m_dialect = dialect;
    const QString version = dialect == VCardProperty::Dialect::v2_1   ? QStringLiteral("2.1")
                            : dialect == VCardProperty::Dialect::v4_0 ? QStringLiteral("4.0")
                                                                       : QStringLiteral("3.0");
    // insert treats the last property as the END:VCARD, so END is added last.
    card.m_properties.append(VCardProperty({}, QStringLiteral("BEGIN"), {}, QStringLiteral("VCARD")));
    card.m_properties.append(VCardProperty({}, QStringLiteral("VERSION"), {}, version));
    card.m_properties.append(VCardProperty({}, QStringLiteral("END"), {}, QStringLiteral("VCARD")));
    return card;
}

QByteArray VCard::serialize() const
{
    QByteArray out = m_before;
    // Each property is written with the card's line ending and dialect, between the kept
    // surrounding bytes.
    for (const VCardProperty& property : m_properties)
        out += property.serialized(m_lineEnding, m_dialect);
    out += m_after;
    return out;
}

const VCardProperty* VCard::first(QStringView name) const
{
    for (const VCardProperty& property : m_properties) {
        // Case-insensitive; the pointer goes into m_properties and may be stale after insert or
        // remove.
        if (property.name().compare(name, Qt::CaseInsensitive) == 0)
            return &property;
    }
    return nullptr;
}

QList<qsizetype> VCard::indexesOf(QStringView name) const
{
    QList<qsizetype> indexes;
    for (qsizetype i = 0; i < m_properties.size(); ++i) {
        if (m_properties.at(i).name().compare(name, Qt::CaseInsensitive) == 0)
            indexes.append(i);
    }
    return indexes;
}

const VCardProperty* VCard::inGroup(QStringView group, QStringView name) const
{
    // An empty group matches nothing, so ungrouped properties are never returned.
    if (group.isEmpty())
        return nullptr;
    for (const VCardProperty& property : m_properties) {
        if (property.group().compare(group, Qt::CaseInsensitive) == 0
            && property.name().compare(name, Qt::CaseInsensitive) == 0)
            return &property;
    }
    return nullptr;
}

void VCard::replace(qsizetype index, VCardProperty property)
{
    if (index >= 0 && index < m_properties.size())
        m_properties[index] = std::move(property);
}

void VCard::remove(qsizetype index)
{
    if (index >= 0 && index < m_properties.size())
        m_properties.removeAt(index);
}

void VCard::insert(qsizetype index, VCardProperty property)
{
    // Before the closing END:VCARD unless a place inside the card is given.
    const qsizetype endIndex = m_properties.isEmpty() ? 0 : m_properties.size() - 1;
    // The last index is taken as END:VCARD; index 0 (BEGIN) and anything past the end go there,
    // and an empty card takes 0.
    if (index < 1 || index > endIndex)
        index = endIndex;
    // A quoted-printable line that ends in a soft break (left so by some phone exports before END:VCARD)
    // would join the new line to its value on the next read: the new line goes before it instead.
    while (index > 1 && endsInSoftBreak(m_properties.at(index - 1)))
        --index;
    // E.g. [BEGIN, VERSION, NOTE ending in '=', END] with index 3 moves to 2, before NOTE; the
    // walk stops at 1, so nothing goes before BEGIN.
    m_properties.insert(index, std::move(property));
}
