#pragma once

#include "platform/VCardProperty.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// A vCard (2.1, 3.0 or 4.0) read from bytes as real address books write them: folded lines, quoted-
// printable values with soft line breaks, character sets, escapes, grouped properties. The card keeps every
// line as read; serialize() of an untouched card (and serializeAll of an untouched file) gives back the
// exact bytes, and a change rewrites only the lines it touches. No input makes it fail in any other way
// than with an error.
class VCard {
public:
    // Every card in the data. A card without END:VCARD is left out and described in errors; data without
    // any card gives none and says so.
    static QList<VCard> parseAll(QByteArrayView data, QStringList* errors = nullptr);
    // The cards written back to back, with whatever stood before, between and after them.
    static QByteArray serializeAll(const QList<VCard>& cards);

    // A new empty card (BEGIN, VERSION, END) of the given dialect, CRLF line endings.
    static VCard create(VCardProperty::Dialect dialect);

    QByteArray serialize() const;

    VCardProperty::Dialect dialect() const { return m_dialect; }
    // Every line between BEGIN:VCARD and END:VCARD, both included.
    const QList<VCardProperty>& properties() const { return m_properties; }

    // The first property of that name (case ignored); null when none.
    const VCardProperty* first(QStringView name) const;
    // Indexes into properties() of every property of that name.
    QList<qsizetype> indexesOf(QStringView name) const;
    // The first property of that name in the group; null when the group is empty or has none.
    const VCardProperty* inGroup(QStringView group, QStringView name) const;

    void replace(qsizetype index, VCardProperty property);
    void remove(qsizetype index);
    // Inserts at index; appends before END:VCARD when index is out of range.
    void insert(qsizetype index, VCardProperty property);
    void append(VCardProperty property) { insert(-1, std::move(property)); }

private:
    QByteArray m_before; // bytes before BEGIN:VCARD (after the previous card)
    QByteArray m_after;  // bytes after the last card of the data (last card only)
    QList<VCardProperty> m_properties;
    QByteArray m_lineEnding = "\r\n";
    VCardProperty::Dialect m_dialect = VCardProperty::Dialect::v3_0;
};
