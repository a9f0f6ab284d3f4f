/*
 * Converts a PhoneMessage to and from the struct that the KDE Connect daemon sends over D-Bus.
 * Addresses travel as one-string structs and attachments as four-field structs, so the struct
 * matches kMessageSignature. registerType must run before any of these types cross the bus.
 * fromVariant and addressFromArgument unwrap a QDBusVariant, return a value that is already
 * demarshalled as it is, and read a raw QDBusArgument only when its signature matches exactly.
 * Writing a message always sends an empty attachment array, and reading one keeps only the
 * attachment count.
 */
#include "platform/PhoneMessage.h"

#include <QDBusMetaType>
#include <QDBusVariant>

namespace {

// The two inner structs, known to QtDBus only so that arrays of them can be written.
struct Address {
    QString address;
};

struct Attachment {
    qint64 partID = 0;
    QString mimeType;
    QString base64EncodedFile;
    QString uniqueIdentifier;
};

} // namespace

Q_DECLARE_METATYPE(Address)
Q_DECLARE_METATYPE(Attachment)

namespace {

// Each address is written as a one-member struct, so a list of them has the signature a(s) rather
// than as.
QDBusArgument& operator<<(QDBusArgument& argument, const Address& address)
{
    argument.beginStructure();
    argument << address.address;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Address& address)
{
    argument.beginStructure();
    argument >> address.address;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const Attachment& attachment)
{
    argument.beginStructure();
    // The order here must match the trailing (xsss) of kMessageSignature, or every field read
    // after it is shifted.
    argument << attachment.partID << attachment.mimeType << attachment.base64EncodedFile << attachment.uniqueIdentifier;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Attachment& attachment)
{
    argument.beginStructure();
    argument >> attachment.partID >> attachment.mimeType >> attachment.base64EncodedFile >> attachment.uniqueIdentifier;
    argument.endStructure();
    return argument;
}

// These are the exact signatures the readers accept: ten fields, i s a(s) x i i x i x a(xsss), in
// the order operator<< and operator>> stream them.
const QString kMessageSignature = QStringLiteral("(isa(s)xiixixa(xsss))");
const QString kAddressSignature = QStringLiteral("(s)");

} // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const PhoneMessage& message)
{
    QList<Address> addresses;
    for (const QString& address : message.addresses)
        addresses.append({address});
    argument.beginStructure();
    // No attachments are sent, but an empty a(xsss) array still has to be written so the struct
    // keeps the full signature.
    argument << message.event << message.body << addresses << message.date << message.type << message.read
             << message.threadID << message.uID << message.subID << QList<Attachment>();
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PhoneMessage& message)
{
    QList<Address> addresses;
    QList<Attachment> attachments;
    argument.beginStructure();
    argument >> message.event >> message.body >> addresses >> message.date >> message.type >> message.read
        >> message.threadID >> message.uID >> message.subID >> attachments;
    argument.endStructure();
    // The addresses are cleared first, so a reused message holds only the addresses from this
    // read.
    message.addresses.clear();
    for (const Address& address : addresses)
        message.addresses.append(address.address);
    // Only the number of attachments is kept; their parts, types and contents are dropped here.
    message.attachmentCount = qint32(attachments.size());
    return argument;
}

void PhoneMessage::registerType()
{
    // A function-local static runs the registration once, and C++ makes its initialisation
    // thread-safe. The list types are registered too so that arrays of the structs can be
    // marshalled.
    static const bool registered = [] {
        qDBusRegisterMetaType<Address>();
        qDBusRegisterMetaType<QList<Address>>();
        qDBusRegisterMetaType<Attachment>();
        qDBusRegisterMetaType<QList<Attachment>>();
        qDBusRegisterMetaType<PhoneMessage>();
        return true;
    }();
    Q_UNUSED(registered);
}

std::optional<PhoneMessage> PhoneMessage::fromVariant(const QVariant& value)
{
    registerType();
    QVariant inner = value;
    // A value typed as a variant on the bus arrives wrapped in a QDBusVariant, so it is unwrapped
    // once before its type is checked.
    if (inner.metaType() == QMetaType::fromType<QDBusVariant>())
        inner = inner.value<QDBusVariant>().variant();
    // A value that was already demarshalled into a PhoneMessage needs no reading and is returned
    // as it is.
    if (inner.metaType() == QMetaType::fromType<PhoneMessage>())
        return inner.value<PhoneMessage>();
    if (inner.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    const auto argument = inner.value<QDBusArgument>();
    // Anything else from the bus would be read out of step: take only the daemon's struct.
    if (argument.currentSignature() != kMessageSignature)
        return std::nullopt;
    PhoneMessage message;
    argument >> message;
    return message;
}

QVariant PhoneMessage::addressArgument(const QString& address)
{
    registerType();
    // registerType runs first so that QtDBus can marshal the Address as (s) when the variant is
    // sent.
    return QVariant::fromValue(Address{address});
}

std::optional<QString> PhoneMessage::addressFromArgument(const QVariant& value)
{
    QVariant inner = value;
    if (inner.metaType() == QMetaType::fromType<QDBusVariant>())
        inner = inner.value<QDBusVariant>().variant();
    if (inner.metaType() == QMetaType::fromType<Address>())
        return inner.value<Address>().address;
    if (inner.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    const auto argument = inner.value<QDBusArgument>();
    // This mirrors fromVariant: a raw argument whose signature is not exactly (s) gives nothing
    // rather than a misread string.
    if (argument.currentSignature() != kAddressSignature)
        return std::nullopt;
    Address address;
    argument >> address;
    return address.address;
}
