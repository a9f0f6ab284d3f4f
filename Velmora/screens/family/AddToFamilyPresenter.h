#pragma once

#include "family/FamilyEntry.h"
#include "model/BirthdayContact.h"
#include "model/ContactOverride.h"
#include "model/NameSearch.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class AppStore;
class QObject;
class UserDefaults;

// What the add-to-family sheet offers and does: the user's own people with a birthday and a usable phone
// who are not on the family list yet, the ticked ones, and adding them one after another.
class AddToFamilyPresenter {
public:
    // Adds one birthday to the family list; the future finishes once the add (and its refresh) is done.
    using Add = std::function<QFuture<void>(const QString& name, const DateComponents& birthday,
                                            const QString& phone, const QString& addedBy)>;

    static const QString title;

    AddToFamilyPresenter(AppStore& store, UserDefaults& defaults);

    // The people offered, by name; search looks at the full name only, by the rule of every people search
    // (case and accents ignored). Who can be offered at all, in name order, is worked out once per change of
    // the store or the list, so a keystroke only narrows it.
    QList<BirthdayContact> candidates(const QList<FamilyEntry>& entries, const QString& search) const;
    QString birthdayText(const BirthdayContact& person) const;

    bool isPicked(const QString& contactID) const { return m_picked.contains(contactID); }
    void toggle(const QString& contactID);
    // Counts every ticked person, also those the search hides; with no one ticked the (disabled) button
    // says only "Add", never "Add 0".
    QString addButtonTitle() const;
    bool canAdd(bool busy) const { return !m_picked.isEmpty() && !busy; }

    // The ticked people in the store's order (next birthday first); people the store no longer lists drop out.
    QList<BirthdayContact> chosen() const;
    // Adds the chosen people one after another, each add awaited before the next; the name stored under
    // "family.myName" is read for each. The adds go on when the sheet closes: they hold on to the store and
    // the defaults only, and context (which must outlive them) carries the continuations.
    QFuture<void> addPicked(const Add& add, QObject* context) const;

private:
    // Everyone who can be offered, sorted by name, for the store and list as they were when worked out.
    struct Offer {
        QList<BirthdayContact> contacts;
        QMap<QString, ContactOverride> overrides;
        QSet<QString> familyIDs;
        QSet<QString> onList;
        QList<BirthdayContact> sorted;
    };
    const QList<BirthdayContact>& offered(const QSet<QString>& onList) const;

    AppStore& m_store;
    mutable std::optional<Offer> m_offer;
    mutable NameSearch::Keys m_searchKeys;
    mutable QHash<qint64, QString> m_birthdayTexts; // month * 100 + day
    UserDefaults& m_defaults;
    QSet<QString> m_picked;
};
