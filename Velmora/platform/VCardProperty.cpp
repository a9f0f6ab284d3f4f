/*
 * Parses one vCard content line into a group, an upper-cased name, parameters and the value bytes
 * after the first unquoted colon, and keeps the raw bytes so that an untouched line is written
 * back unchanged. Reading a value takes two steps. First, decodedBytes undoes quoted-printable or
 * base64, as named by ENCODING or a bare keyword. Then textFromValueBytes turns the bytes into
 * text by trying CHARSET through ICU, then UTF-8, then windows-1252, then Latin-1, and unescaped
 * splits and unescapes the result. A property built with the public constructor has no raw bytes,
 * so serialized writes it out from its fields, quoting or caret-encoding parameter values and
 * folding long lines except in 2.1.
 */
#include "platform/VCardProperty.h"

#include <unicode/ucnv.h>

#include <limits>
#include <memory>
#include <optional>

namespace {

// Only ASCII letters, digits, hyphen and underscore pass, so any byte above 0x7F fails.
bool isNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// An empty group or name fails, so lines like "A.:x" or ";X:y" are not taken as properties.
bool isNameLike(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (!isNameChar(c))
            return false;
    }
    return true;
}

// Latin-1 maps every byte to one character, so this never fails; valid UTF-8 is preferred.
QString textFromParameterBytes(QByteArrayView bytes)
{
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    return QString::fromLatin1(bytes);
}

// RFC 6868: ^n is a line break, ^^ a caret, ^' a double quote; any other caret stays.
QString caretDecoded(const QString& text)
{
    // Text without a caret is returned as it is.
    if (!text.contains(u'^'))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A caret in the last position has no partner and is copied as is, as is "^x" for any
        // other x.
        if (c == u'^' && i + 1 < text.size()) {
            const QChar next = text.at(i + 1);
            if (next == u'n' || next == u'N') {
                out += u'\n';
                ++i;
                continue;
            }
            if (next == u'^') {
                out += u'^';
                ++i;
                continue;
            }
            if (next == u'\'') {
                out += u'"';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Splits at separators that stand outside double quotes.
QList<QByteArrayView> splitOutsideQuotes(QByteArrayView text, char separator)
{
    // Each double quote toggles the state, so an unbalanced quote hides every later separator.
    // There is always at least one part, and "a,,b" split at ',' gives "a", "" and "b".
    QList<QByteArrayView> parts;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '"')
            quoted = !quoted;
        else if (c == separator && !quoted) {
            parts.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    parts.append(text.sliced(start));
    return parts;
}

// Trims first, then strips an enclosing pair. A lone leading quote, left by an unbalanced value,
// is dropped as well, while a lone trailing quote stays: "\"x" gives x, but x" stays x".
QByteArrayView unquoted(QByteArrayView value)
{
    value = value.trimmed();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.sliced(1, value.size() - 2);
    if (!value.isEmpty() && value.front() == '"')
        return value.sliced(1);
    return value;
}

// Without '=' the parameter has no values, which is the 2.1 bare form such as HOME. Values split
// only at unquoted commas, so TYPE=a,b gives two values while TYPE="a,b" stays one value "a,b";
// types() splits that one later. Caret decoding applies to 4.0 only.
VCardProperty::Parameter parseParameter(QByteArrayView text, VCardProperty::Dialect dialect)
{
    VCardProperty::Parameter parameter;
    const qsizetype equals = text.indexOf('=');
    const QByteArrayView name = (equals < 0 ? text : text.first(equals)).trimmed();
    parameter.name = QString::fromLatin1(name).toUpper();
    if (equals < 0)
        return parameter;
    for (QByteArrayView value : splitOutsideQuotes(text.sliced(equals + 1), ',')) {
        QString decoded = textFromParameterBytes(unquoted(value));
        if (dialect == VCardProperty::Dialect::v4_0)
            decoded = caretDecoded(decoded);
        parameter.values.append(decoded);
    }
    return parameter;
}

// decodedBytes and types() share this list, so a bare keyword counts as an encoding and never as a
// type.
bool isEncodingKeyword(const QString& name)
{
    return name == u"QUOTED-PRINTABLE" || name == u"BASE64" || name == u"8BIT" || name == u"7BIT";
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Each "=" followed by two hex digits in either case becomes one byte, so "=41" gives 'A'. An "="
// before LF or CRLF is removed together with the break.
QByteArray quotedPrintableDecoded(QByteArrayView in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c != '=') {
            out += c;
            continue;
        }
        // A soft line break left inside the value.
        if (i + 1 < in.size() && in.at(i + 1) == '\n') {
            i += 1;
            continue;
        }
        if (i + 2 < in.size() && in.at(i + 1) == '\r' && in.at(i + 2) == '\n') {
            i += 2;
            continue;
        }
        // An "=" needs two more characters, both hex. "=G1" or an "=" near the end keeps the "=",
        // and the characters after it are copied on later passes.
        if (i + 2 < in.size()) {
            const int high = hexValue(in.at(i + 1));
            const int low = hexValue(in.at(i + 2));
            if (high >= 0 && low >= 0) {
                out += char(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += c; // a stray "=" stays as it is
    }
    return out;
}

// Converts bytes of a named character set with ICU; absent when ICU does not know it.
std::optional<QString> convertedWithIcu(QByteArrayView bytes, const QString& charset)
{
    // An unknown charset name makes ucnv_open report failure, which gives nullopt so the caller
    // falls back.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(charset.toLatin1().constData(), &status),
                                                                 &ucnv_close);
    if (U_FAILURE(status) || !converter)
        return std::nullopt;
    if (bytes.isEmpty())
        return QString();
    // The cap keeps length * 2 + 2 within int32. If the output does not fit the buffer, ICU
    // reports an overflow status, which also ends in nullopt.
    if (bytes.size() > std::numeric_limits<int32_t>::max() / 4)
        return std::nullopt;
    const int32_t length = static_cast<int32_t>(bytes.size());
    QString out(length * 2 + 2, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    const int32_t written = ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(out.data()),
                                          static_cast<int32_t>(out.size()), bytes.data(), length, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // written counts UTF-16 units, so this drops the unused tail of the uninitialized buffer.
    out.truncate(written);
    return out;
}

// A named charset other than UTF-8 or US-ASCII goes to ICU first. If there is no CHARSET, or ICU
// rejects the name, valid UTF-8 is taken as UTF-8, then windows-1252 is tried, and Latin-1 accepts
// anything left. For example, a lone 0xE9 byte with no CHARSET is not valid UTF-8 and comes out of
// windows-1252 as é.
QString textFromValueBytes(QByteArrayView bytes, const QString& charset)
{
    const QString upper = charset.toUpper();
    if (!charset.isEmpty() && upper != u"UTF-8" && upper != u"UTF8" && upper != u"US-ASCII") {
        if (auto converted = convertedWithIcu(bytes, charset))
            return *converted;
    }
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    // Old exports in the Windows code page without saying so.
    if (auto converted = convertedWithIcu(bytes, QStringLiteral("windows-1252")))
        return *converted;
    return QString::fromLatin1(bytes);
}

} // namespace

// Leaves m_raw empty, so isOriginal is false and serialized builds the line from these fields.
VCardProperty::VCardProperty(QString group, QString name, QList<Parameter> parameters, QString value)
    : m_group(std::move(group))
    , m_name(std::move(name).toUpper())
    , m_parameters(std::move(parameters))
    , m_newValue(std::move(value))
{
}

// A line without a colon, or whose group or name has other characters, returns with raw bytes only
// and an empty name; isProperty is then false and serialized writes the raw bytes back. Example:
// "item1.TEL;TYPE=CELL:+1 555" gives group "item1", name "TEL", TYPE with the single value "CELL",
// and the value "+1 555".
VCardProperty VCardProperty::parse(QByteArrayView line, QByteArray raw, Dialect dialect)
{
    VCardProperty property;
    property.m_raw = std::move(raw);

    // The value starts at the first colon outside quotes; a stray quote must not swallow the line, so
    // fall back to the first colon at all.
    qsizetype colon = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (c == '"')
            quoted = !quoted;
        else if (c == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon < 0)
        colon = line.indexOf(':');
    if (colon < 0)
        return property;

    const QByteArrayView head = line.first(colon);
    const QList<QByteArrayView> parts = splitOutsideQuotes(head, ';');
    // splitOutsideQuotes always returns at least one part, so front() is safe here.
    QByteArrayView qualifiedName = parts.front().trimmed();
    QByteArrayView group;
    // Only the first dot separates the group: "a.b.TEL" gives name "b.TEL", which fails the name
    // check.
    const qsizetype dot = qualifiedName.indexOf('.');
    if (dot >= 0) {
        group = qualifiedName.first(dot);
        qualifiedName = qualifiedName.sliced(dot + 1);
        if (!isNameLike(group))
            return property;
    }
    if (!isNameLike(qualifiedName))
        return property;

    property.m_group = QString::fromLatin1(group);
    property.m_name = QString::fromLatin1(qualifiedName).toUpper();
    // Empty segments, as in "TEL;;TYPE=x", are skipped rather than becoming nameless parameters.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (parts.at(i).trimmed().isEmpty())
            continue;
        property.m_parameters.append(parseParameter(parts.at(i), dialect));
    }
    // The value stays as bytes; decoding waits until rawValue() is called.
    property.m_value = line.sliced(colon + 1).toByteArray();
    return property;
}

bool VCardProperty::hasParameter(QStringView name) const
{
    for (const Parameter& parameter : m_parameters) {
        if (parameter.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Parameters repeated under one name add up, so TYPE=a;TYPE=b gives both a and b.
QStringList VCardProperty::parameterValues(QStringView name) const
{
    QStringList values;
    for (const Parameter& parameter : m_parameters) {
        if (parameter.name.compare(name, Qt::CaseInsensitive) == 0)
            values += parameter.values;
    }
    return values;
}

// Names are already upper case, so an exact compare with TYPE suffices. Values are split again at
// commas because a quoted list stays one value. Bare parameters that are not encodings count as
// types, so 2.1's "TEL;HOME;VOICE:" gives HOME and VOICE.
QStringList VCardProperty::types() const
{
    QStringList types;
    for (const Parameter& parameter : m_parameters) {
        if (parameter.name == u"TYPE") {
            for (const QString& value : parameter.values) {
                for (const QString& part : value.split(u',', Qt::SkipEmptyParts)) {
                    const QString type = part.trimmed().toUpper();
                    if (!type.isEmpty())
                        types.append(type);
                }
            }
        } else if (parameter.values.isEmpty() && !isEncodingKeyword(parameter.name)) {
            types.append(parameter.name);
        }
    }
    return types;
}

// Rebuilds the whole type list on each call.
bool VCardProperty::hasType(QStringView type) const
{
    for (const QString& each : types()) {
        if (each.compare(type, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The last encoding mentioned wins, whether written as ENCODING=x or as a bare keyword. 8BIT,
// 7BIT, unknown encodings and base64 that fails to decode all return the bytes as read.
QByteArray VCardProperty::decodedBytes() const
{
    QString encoding;
    for (const Parameter& parameter : m_parameters) {
        if (parameter.name == u"ENCODING" && !parameter.values.isEmpty())
            encoding = parameter.values.front().trimmed().toUpper();
        else if (parameter.values.isEmpty() && isEncodingKeyword(parameter.name))
            encoding = parameter.name;
    }
    if (encoding == u"QUOTED-PRINTABLE")
        return quotedPrintableDecoded(m_value);
    if (encoding == u"BASE64" || encoding == u"B") {
        // simplified() turns runs of white space into single spaces, which replace() then removes,
        // so base64 spread over folded lines decodes as one block.
        auto decoded = QByteArray::fromBase64Encoding(m_value.simplified().replace(' ', QByteArray()));
        if (decoded)
            return *decoded;
    }
    return m_value;
}

// A new property returns its stored text as given; only read lines are decoded, using the first
// CHARSET value alone.
QString VCardProperty::rawValue() const
{
    if (!isOriginal())
        return m_newValue;
    const QStringList charsets = parameterValues(u"CHARSET");
    return textFromValueBytes(decodedBytes(), charsets.isEmpty() ? QString() : charsets.front().trimmed());
}

QString VCardProperty::text() const
{
    // With a null split character unescaped returns exactly one element, so value(0) is the whole
    // text.
    return unescaped(rawValue(), QChar()).value(0);
}

QStringList VCardProperty::components() const
{
    return unescaped(rawValue(), u';');
}

QStringList VCardProperty::listValues() const
{
    return unescaped(rawValue(), u',');
}

// Escapes are handled before splitting, so "a\;b;c" split at ';' gives "a;b" and "c". Empty text
// gives one empty string, a trailing separator gives a final empty part, and a lone trailing
// backslash stays.
QStringList VCardProperty::unescaped(QStringView text, QChar splitAt)
{
    QStringList parts;
    QString current;
    current.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\' && i + 1 < text.size()) {
            const QChar next = text.at(i + 1);
            if (next == u'n' || next == u'N') {
                current += u'\n';
                ++i;
                continue;
            }
            if (next == u'\\' || next == u',' || next == u';' || next == u':') {
                current += next;
                ++i;
                continue;
            }
            // The character after the backslash is handled on the next pass, so "\x" stays "\x".
            current += c; // an unknown escape keeps its backslash
            continue;
        }
        if (!splitAt.isNull() && c == splitAt) {
            parts.append(current);
            current.clear();
            continue;
        }
        current += c;
    }
    parts.append(current);
    return parts;
}

// A colon is not escaped. CRLF and a lone CR each become one "\n", so "a\r\nb" gives a\nb.
QString VCardProperty::escaped(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\')
            out += u"\\\\";
        else if (c == u',')
            out += u"\\,";
        else if (c == u';')
            out += u"\\;";
        else if (c == u'\r') {
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            out += u"\\n";
        } else if (c == u'\n')
            out += u"\\n";
        else
            out += c;
    }
    return out;
}

namespace {

// In 4.0 the caret is doubled first, so the carets inserted for quotes (^') and newlines (^n) are
// not doubled again; other dialects drop quotes and turn newlines into spaces. A comma, semicolon,
// colon or space adds enclosing quotes, which keeps a comma-containing value as one value when
// parseParameter reads it. For example, in 4.0 say "hi" becomes "say ^'hi^'" with the quotes added
// because of the space.
QByteArray parameterValueBytes(const QString& value, VCardProperty::Dialect dialect)
{
    QString text = value;
    bool needsQuotes = false;
    if (dialect == VCardProperty::Dialect::v4_0) {
        text.replace(QStringLiteral("^"), QStringLiteral("^^"))
            .replace(QStringLiteral("\""), QStringLiteral("^'"))
            .replace(QStringLiteral("\n"), QStringLiteral("^n"));
    } else {
        text.remove(u'"');
        text.replace(u'\n', u' ');
    }
    for (QChar c : text) {
        if (c == u',' || c == u';' || c == u':' || c == u' ')
            needsQuotes = true;
    }
    const QByteArray bytes = text.toUtf8();
    return needsQuotes ? '"' + bytes + '"' : bytes;
}

// Folds a line at 75 octets without splitting a UTF-8 sequence.
QByteArray folded(const QByteArray& line, QByteArrayView lineEnding)
{
    constexpr qsizetype limit = 75;
    if (line.size() <= limit)
        return line + lineEnding.toByteArray();
    QByteArray out;
    qsizetype start = 0;
    // Continuation lines begin with a space, so they carry 74 octets after the first line's 75. A
    // 160-octet line becomes 75, 74 and 11 octets.
    qsizetype room = limit;
    while (start < line.size()) {
        qsizetype end = std::min(line.size(), start + room);
        // Step back off UTF-8 continuation bytes.
        while (end < line.size() && end > start + 1 && (static_cast<unsigned char>(line.at(end)) & 0xC0) == 0x80)
            --end;
        if (start > 0)
            out += ' ';
        out += line.sliced(start, end - start);
        out += lineEnding.toByteArray();
        start = end;
        room = limit - 1;
    }
    return out;
}

} // namespace

// An untouched line returns its raw bytes. A line with neither raw bytes nor a name writes
// nothing. The group and parameter names go out as Latin-1, and the value as UTF-8 without
// escaping, per the constructor's contract.
QByteArray VCardProperty::serialized(QByteArrayView lineEnding, Dialect dialect) const
{
    if (isOriginal())
        return m_raw;
    if (!isProperty())
        return QByteArray();
    QByteArray line;
    if (!m_group.isEmpty())
        line += m_group.toLatin1() + '.';
    line += m_name.toLatin1();
    for (const Parameter& parameter : m_parameters) {
        line += ';' + parameter.name.toLatin1();
        if (parameter.values.isEmpty())
            continue;
        line += '=';
        for (qsizetype i = 0; i < parameter.values.size(); ++i) {
            if (i > 0)
                line += ',';
            line += parameterValueBytes(parameter.values.at(i), dialect);
        }
    }
    line += ':';
    line += m_newValue.toUtf8();
    if (dialect == Dialect::v2_1)
        return line + lineEnding.toByteArray();
    return folded(line, lineEnding);
}
