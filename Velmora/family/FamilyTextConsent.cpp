#include "family/FamilyTextConsent.h"

#include "model/PhoneNumber.h"
#include "platform/UserDefaults.h"
#include "store/AppStore.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString kFamilyPrefix = QStringLiteral("family:");

QString changeName(FamilyTextConsent::Change change)
{
    switch (change) {
    case FamilyTextConsent::Change::number:
        return QStringLiteral("number");
    case FamilyTextConsent::Change::name:
        return QStringLiteral("name");
    case FamilyTextConsent::Change::none:
        break;
    }
    return {};
}
} // namespace

FamilyTextConsent::FamilyTextConsent(UserDefaults& defaults) : m_defaults(defaults) {}

FamilyTextConsent::Seen FamilyTextConsent::seen(const BirthdayContact& person)
{
    const QString phone = person.phones.isEmpty() ? QString() : person.phones.first().number;
    return {PhoneNumber::lastTen(phone), person.fullName};
}

QString FamilyTextConsent::reasonText(Change change)
{
    switch (change) {
    case Change::number:
        return QStringLiteral("Text turned off: the number on the list changed. Turn it on to text the new number.");
    case Change::name:
        return QStringLiteral("Text turned off: the name on the list changed. Turn it on to text them as shown.");
    case Change::none:
        break;
    }
    return {};
}

QMap<QString, FamilyTextConsent::Stored> FamilyTextConsent::load() const
{
    QMap<QString, Stored> stored;
    const QMap<QString, QString> raw = m_defaults.stringMap(QString::fromLatin1(key)).value_or(QMap<QString, QString>());
    for (auto it = raw.begin(); it != raw.end(); ++it) {
        const QJsonObject object = QJsonDocument::fromJson(it.value().toUtf8()).object();
        Stored value;
        value.seen = {object.value("phoneKey").toString(), object.value("name").toString()};
        const QString off = object.value("off").toString();
        value.off = off == QLatin1String("number") ? Change::number
            : off == QLatin1String("name")        ? Change::name
                                                   : Change::none;
        stored.insert(it.key(), value);
    }
    return stored;
}

void FamilyTextConsent::save(const QMap<QString, Stored>& stored)
{
    QMap<QString, QString> raw;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        QJsonObject object{{"phoneKey", it->seen.phoneKey}, {"name", it->seen.name}};
        if (it->off != Change::none)
            object.insert("off", changeName(it->off));
        raw.insert(it.key(), QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    }
    if (raw != m_defaults.stringMap(QString::fromLatin1(key)).value_or(QMap<QString, QString>()))
        m_defaults.setStringMap(QString::fromLatin1(key), raw);
}

void FamilyTextConsent::record(const BirthdayContact& person)
{
    if (!person.id.startsWith(kFamilyPrefix))
        return;
    QMap<QString, Stored> stored = load();
    stored.insert(person.id, Stored{seen(person), Change::none});
    save(stored);
}

QString FamilyTextConsent::reason(const QString& contactID) const
{
    return reasonText(load().value(contactID).off);
}

QMap<QString, FamilyTextConsent::Seen> FamilyTextConsent::review(AppStore& store, const QMap<QString, Seen>& before)
{
    QMap<QString, Stored> stored = load();
    QMap<QString, Seen> now;
    for (const BirthdayContact& person : store.contacts()) {
        // Only people who exist through the list alone: a matched contact is the user's own card.
        if (!person.id.startsWith(kFamilyPrefix) || !store.familyIDs().contains(person.id))
            continue;
        const Seen current = seen(person);
        now.insert(person.id, current);
        ContactOverride value = store.override(person);
        if (!value.enabled.value_or(false))
            continue;
        auto it = stored.find(person.id);
        if (it == stored.end() || it->off != Change::none)
            it = stored.insert(person.id, Stored{before.value(person.id, current), Change::none});
        const Change change = it->seen.phoneKey != current.phoneKey ? Change::number
            : it->seen.name != current.name                         ? Change::name
                                                                    : Change::none;
        if (change == Change::none)
            continue;
        it->off = change;
        value.enabled = false;
        store.setOverride(person.id, value);
    }
    save(stored);
    return now;
}
