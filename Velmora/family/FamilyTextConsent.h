#pragma once

#include "model/BirthdayContact.h"

#include <QMap>
#include <QString>

class AppStore;
class UserDefaults;

// What the user turned the text on for, for a person who comes only from the family list: the whole number
// (all its numeric characters) and the name. The store keeps it in the person's own settings beside the
// switch, wherever the switch was turned on (the family list, the person page, another computer), so it is
// synced with it. Relatives can rewrite the list's records: a later change of the number or the name turns
// the text off again until the user turns it on for what the list says now. Why a text went off is kept on
// this computer under "family.textConsent" (where an earlier version also kept what was seen).
class FamilyTextConsent {
public:
    static constexpr const char* key = "family.textConsent";

    enum class Change { none, number, name };

    // What a person is texted as: the numeric characters of the number texted, and the name.
    struct Seen {
        QString number;
        QString name;

        friend bool operator==(const Seen&, const Seen&) = default;
    };
    static Seen seen(const AppStore& store, const BirthdayContact& person);

    explicit FamilyTextConsent(UserDefaults& defaults);

    // Why the text of a family person was turned off, for the row; empty when it was not.
    QString reason(const QString& contactID) const;

    // After the store listed the family people again: each one whose text is on and whose number or name
    // differs from what the user turned it on for has it turned off (through the store, saved and synced).
    // A text that was on before any consent was kept is taken as given for what was shown before this
    // change (before: the people as the previous review saw them). Returns what the people are now.
    QMap<QString, Seen> review(AppStore& store, const QMap<QString, Seen>& before);

    static QString reasonText(Change change);

private:
    struct Stored {
        QString legacyPhoneKey; // the last ten numeric characters an earlier version kept
        QString legacyName;
        Change off = Change::none;
    };
    QMap<QString, Stored> load() const;
    void save(const QMap<QString, Stored>& stored);

    UserDefaults& m_defaults;
};
