#pragma once

#include "model/BirthdayContact.h"

#include <QMap>
#include <QString>

class AppStore;
class UserDefaults;

// What the user saw when they turned on the text for a person who comes only from the family list: the
// number and the name. Relatives can rewrite the list's records, so a later change of either turns that
// text off again until the user turns it on for what the list says now. Kept in this computer's user
// defaults under "family.textConsent".
class FamilyTextConsent {
public:
    static constexpr const char* key = "family.textConsent";

    enum class Change { none, number, name };

    // What a person is texted as: the last ten number characters of the phone, and the name.
    struct Seen {
        QString phoneKey;
        QString name;

        friend bool operator==(const Seen&, const Seen&) = default;
    };
    static Seen seen(const BirthdayContact& person);

    explicit FamilyTextConsent(UserDefaults& defaults);

    // The user turned the text on for the person as shown.
    void record(const BirthdayContact& person);
    // Why the text of a family person was turned off, for the row; empty when it was not.
    QString reason(const QString& contactID) const;

    // After the store listed the family people again: each one whose text is on and whose number or name
    // differs from what the user turned it on for has it turned off (through the store, saved and synced).
    // A text turned on elsewhere (the person page) is taken as given for what was shown before this
    // change (before: the people as the previous review saw them). Returns what the people are now.
    QMap<QString, Seen> review(AppStore& store, const QMap<QString, Seen>& before);

    static QString reasonText(Change change);

private:
    struct Stored {
        Seen seen;
        Change off = Change::none;
    };
    QMap<QString, Stored> load() const;
    void save(const QMap<QString, Stored>& stored);

    UserDefaults& m_defaults;
};
