#pragma once

#include "family/FamilyEntry.h"
#include "model/RawContact.h"

#include <QList>
#include <QString>
#include <optional>

class AppStore;
class UserDefaults;

// What the family list screen shows and does, from the list's published state, the store and the name
// the user keeps in user defaults. No widgets: the screen renders the rows and forwards the actions here.
class FamilyListPresenter {
public:
    // The family list as its service publishes it.
    struct ListState {
        QList<FamilyEntry> entries;
        bool hasList = false;
        bool isOwner = false;
        std::optional<QString> status;
    };

    // What a row shows at its trailing edge.
    enum class Trailing { none, inYourBirthdays, textSwitch };

    struct Row {
        FamilyEntry entry;
        QString contactID;   // the identifier the store lists the person under
        QString name;        // the user's own name for a matched contact, else the entry's
        QString caption;     // "Mar 5 · added by Ann"
        Trailing trailing = Trailing::none;
        bool textOn = false; // the switch's state when there is one
        QString textOffReason; // why the text was turned off for the person, when the list changed under it
        bool removable = false;

        friend bool operator==(const Row&, const Row&) = default;
    };

    static constexpr const char* myNameKey = "family.myName";
    static const QString title;
    static const QString explanation;
    static const QString nameFieldTitle;
    static const QString inviteHint;
    static const QString addTitle;
    static const QString sectionFooter;
    static const QString emptyText;
    static const QString inYourBirthdays;
    static const QString removeExplanation;
    static QString removeTitle(const QString& name);

    FamilyListPresenter(AppStore& store, UserDefaults& defaults);

    // Section 1.
    static bool showsInvite(const ListState& state) { return !state.hasList || state.isOwner; }
    static QString inviteTitle(const ListState& state);
    static bool showsAddButton(const ListState& state) { return state.hasList; }
    // The status line asking to sign in comes with a button to the settings where this computer signs in.
    static bool showsSignInHint(const ListState& state);

    // Section 2, shown only with a list.
    static bool showsEntries(const ListState& state) { return state.hasList; }
    static QString entriesHeader(const ListState& state);
    QList<Row> rows(const ListState& state) const;

    // The name family members see, stored on every change exactly as typed.
    QString myName() const;
    void setMyName(const QString& name);

    // The row's "Text" switch: the same per-person choice the person page edits.
    void setTextOn(const QString& contactID, bool on);

private:
    Row row(const FamilyEntry& entry, const QString& storedName) const;

    AppStore& m_store;
    UserDefaults& m_defaults;
};
