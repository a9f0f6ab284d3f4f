#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// One content line of a vCard: group, name, parameters and value, together with the exact bytes it was
// read from, so that a card written back keeps every line nobody changed byte for byte. A line that is
// not a property (a blank or garbled line, the lines of a nested card) is kept as it was and has no name.
class VCardProperty {
public:
    struct Parameter {
        QString name;       // upper case
        QStringList values; // unquoted; empty for a parameter written without "=" (vCard 2.1's TYPE form)
        friend bool operator==(const Parameter&, const Parameter&) = default;
    };

    // The version's rules that differ: vCard 2.1 keeps the white space at a fold and is not folded when
    // written; vCard 4.0 writes ^n ^^ ^' in parameter values.
    enum class Dialect { v2_1, v3_0, v4_0 };

    VCardProperty() = default;
    // A new property. The value is written as given, so it must already be escaped (see escaped()).
    VCardProperty(QString group, QString name, QList<Parameter> parameters, QString value);

    // Reads one unfolded content line; raw is the line as it stood in the file, terminator included.
    static VCardProperty parse(QByteArrayView unfolded, QByteArray raw, Dialect dialect);

    bool isProperty() const { return !m_name.isEmpty(); }
    const QString& group() const { return m_group; }
    const QString& name() const { return m_name; } // upper case
    const QList<Parameter>& parameters() const { return m_parameters; }
    // Whether the line is the one that was read, untouched.
    bool isOriginal() const { return !m_raw.isEmpty(); }
    const QByteArray& raw() const { return m_raw; }

    bool hasParameter(QStringView name) const;
    // Every value of the named parameters, in order.
    QStringList parameterValues(QStringView name) const;
    // TYPE values in upper case: TYPE=a,b, TYPE="a,b", repeated TYPE parameters and vCard 2.1's bare ones.
    QStringList types() const;
    bool hasType(QStringView type) const;

    // The value as text with quoted-printable or base64 and the character set undone, still escaped.
    QString rawValue() const;
    // The value with its escapes undone (\n, \, \; \\).
    QString text() const;
    // A structured value (N, ADR, ORG) split at unescaped semicolons, each component unescaped.
    QStringList components() const;
    // A list value (NICKNAME, CATEGORIES) split at unescaped commas, each value unescaped.
    QStringList listValues() const;

    // The line to write: the original bytes when untouched, otherwise the property written out with the
    // given line ending (and folded at 75 octets unless the dialect is 2.1).
    QByteArray serialized(QByteArrayView lineEnding, Dialect dialect) const;

    // Escapes a text value (backslash, newline, comma, semicolon).
    static QString escaped(const QString& text);
    // Undoes escapes; splitAt (',' or ';') splits at unescaped separators first.
    static QStringList unescaped(QStringView text, QChar splitAt);

private:
    QByteArray decodedBytes() const;

    QString m_group;
    QString m_name;
    QList<Parameter> m_parameters;
    QByteArray m_value; // as written (unfolded), for read lines
    QString m_newValue; // for new lines
    QByteArray m_raw;
};
