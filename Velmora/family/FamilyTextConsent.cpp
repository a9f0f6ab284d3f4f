/*
 * Ties a family person's text switch to the number and name the user turned it on for, and keeps
 * on this computer why a switch was turned off. review walks the store's people who exist only
 * through the family list and compares each enabled one against the consent kept in their
 * override, else against an older locally kept phone key and name, else against the previous
 * review's snapshot. On a difference it turns the switch off through the store and notes the kind
 * of change. load and save move those notes between UserDefaults and a map of compact JSON
 * strings; review loads once, edits the map and saves once.
 */
#include "family/FamilyTextConsent.h"

#include "model/PhoneNumber.h"
#include "platform/UserDefaults.h"
#include "store/AppStore.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Ids of people who exist only through the family list begin with this prefix; review skips every
// other person.
const QString kFamilyPrefix = QStringLiteral("family:");

// Gives the word stored under "off"; none gives an empty string, but save only writes "off" for a
// real change, and load reads back just these two words.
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

// Only the numeric characters of the number are kept, so "(12) 34-5" is seen as "12345"; a person
// without a phone is seen with an empty number.
FamilyTextConsent::Seen FamilyTextConsent::seen(const AppStore& store, const BirthdayContact& person)
{
    return {PhoneNumber::numericCharacters(store.phone(person).value_or(QString())), person.fullName};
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

// A value that is not a JSON object reads as an empty object, so every field keeps its default; an
// "off" other than the two known words reads as none.
QMap<QString, FamilyTextConsent::Stored> FamilyTextConsent::load() const
{
    QMap<QString, Stored> stored;
    const QMap<QString, QString> raw = m_defaults.stringMap(QString::fromLatin1(key)).value_or(QMap<QString, QString>());
    for (auto it = raw.begin(); it != raw.end(); ++it) {
        const QJsonObject object = QJsonDocument::fromJson(it.value().toUtf8()).object();
        Stored value;
        value.legacyPhoneKey = object.value("phoneKey").toString();
        value.legacyName = object.value("name").toString();
        const QString off = object.value("off").toString();
        value.off = off == QLatin1String("number") ? Change::number
            : off == QLatin1String("name")        ? Change::name
                                                   : Change::none;
        stored.insert(it.key(), value);
    }
    return stored;
}

// An entry with no legacy fields and no reason gives an empty object and is left out, so clearing
// a reason drops the person from the stored map.
void FamilyTextConsent::save(const QMap<QString, Stored>& stored)
{
    QMap<QString, QString> raw;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        QJsonObject object;
        if (!it->legacyPhoneKey.isEmpty() || !it->legacyName.isEmpty())
            object = {{"phoneKey", it->legacyPhoneKey}, {"name", it->legacyName}};
        if (it->off != Change::none)
            object.insert("off", changeName(it->off));
        if (!object.isEmpty())
            raw.insert(it.key(), QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    }
    const QString name = QString::fromLatin1(key);
    // An unchanged map causes no write; an empty one removes the key instead of storing an empty
    // map.
    if (raw == m_defaults.stringMap(name).value_or(QMap<QString, QString>()))
        return;
    if (raw.isEmpty())
        m_defaults.remove(name);
    else
        m_defaults.setStringMap(name, raw);
}

// An id that has no entry gives a default Stored whose off is none, so the text is empty.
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
        const Seen current = seen(store, person);
        now.insert(person.id, current);
        ContactOverride value = store.override(person);
        // A person whose switch is off is still listed in now, but their stored reason is left as
        // it was, so the row keeps explaining why it went off.
        if (!value.enabled.value_or(false))
            continue;
        // operator[] adds an entry for an enabled person who had none; save leaves it out unless
        // it gains legacy fields or a reason. The switch is on, so any old reason is cleared.
        Stored& local = stored[person.id];
        local.off = Change::none;

        Change change = Change::none;
        // Consent kept in the override takes precedence, and the legacy fields are cleared so the
        // next save drops them. The number is compared first: when both number and name changed,
        // the reason given is the number.
        if (value.consentedNumber) {
            local.legacyPhoneKey.clear();
            local.legacyName.clear();
            change = *value.consentedNumber != current.number                        ? Change::number
                : value.consentedName && *value.consentedName != current.name       ? Change::name
                                                                                    : Change::none;
        } else if (!local.legacyPhoneKey.isEmpty() || !local.legacyName.isEmpty()) {
            // Kept by an earlier version: only the last ten numeric characters are known.
            change = local.legacyPhoneKey != PhoneNumber::lastTen(current.number) ? Change::number
                : local.legacyName != current.name                                ? Change::name
                                                                                  : Change::none;
        } else {
            // On before consent was kept with the switch: taken as given for what was shown before.
            const Seen given = before.value(person.id, current);
            // When the previous review did not see this person, given falls back to current, so
            // consent is recorded for what is shown now and nothing counts as changed.
            value.consentedNumber = given.number;
            value.consentedName = given.name;
            change = given.number != current.number ? Change::number
                : given.name != current.name        ? Change::name
                                                    : Change::none;
            // The newly recorded consent is saved with the switch left on; continue skips the
            // turning off below.
            if (change == Change::none) {
                store.setOverride(person.id, value);
                continue;
            }
        }
        if (change == Change::none)
            continue;
        // The reason stays local; the override is saved with the switch off, and on the consent
        // paths it keeps the consented number and name, so the user must turn it on again for the
        // new values.
        local.off = change;
        value.enabled = false;
        store.setOverride(person.id, value);
    }
    save(stored);
    // Every family-only person is included, whether their text is on or off, so the next review
    // can use this as its before.
    return now;
}
