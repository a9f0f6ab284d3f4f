#pragma once

#include <QDBusArgument>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// One text as KDE Connect's daemon hands a phone's conversation to the desktop: the struct it sends inside
// the variants of its conversation signals and of activeConversations, D-Bus signature (isa(s)xiixixa(xsss)):
// event bits, body, addresses, date (milliseconds since 1970), Android message type, read flag, thread,
// the phone's own identifier of the message, SIM subscription and attachments (which we never use).
struct PhoneMessage {
    // Android's message types.
    static constexpr qint32 typeInbox = 1;
    static constexpr qint32 typeSent = 2;
    // The phone tried to send the text and could not.
    static constexpr qint32 typeFailed = 5;
    // Event bits: a plain text, and a text to or from several people.
    static constexpr qint32 eventText = 0x1;
    static constexpr qint32 eventMultiTarget = 0x2;

    qint32 event = eventText;
    QString body;
    QStringList addresses;
    qint64 date = 0;
    qint32 type = typeInbox;
    qint32 read = 0;
    qint64 threadID = 0;
    qint32 uID = 0;
    qint64 subID = -1;
    qint32 attachmentCount = 0; // read only to be skipped; written as none

    bool isIncoming() const { return type == typeInbox; }
    bool isSent() const { return type == typeSent; }
    bool isFailed() const { return type == typeFailed; }
    // A conversation with one other person: one address and not marked as a group text.
    bool isOneToOne() const { return addresses.size() == 1 && !(event & eventMultiTarget); }
    QDateTime moment() const { return QDateTime::fromMSecsSinceEpoch(date, Qt::UTC); }

    // The message inside a variant from the daemon (a QDBusVariant or a demarshalled argument of the
    // signature above); nothing for anything else.
    static std::optional<PhoneMessage> fromVariant(const QVariant& value);
    // Registers the type (and its address and attachment structs) with QtDBus; needed before any is sent.
    static void registerType();

    // An address as the daemon takes it in sendSms: a variant holding the struct (s). A plain string would
    // reach the phone as an empty address.
    static QVariant addressArgument(const QString& address);
    // The address inside such a variant; nothing when the variant holds anything else.
    static std::optional<QString> addressFromArgument(const QVariant& value);

    friend bool operator==(const PhoneMessage&, const PhoneMessage&) = default;
};

Q_DECLARE_METATYPE(PhoneMessage)

QDBusArgument& operator<<(QDBusArgument& argument, const PhoneMessage& message);
const QDBusArgument& operator>>(const QDBusArgument& argument, PhoneMessage& message);
