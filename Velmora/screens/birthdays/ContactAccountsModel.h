#pragma once

#include "model/ContactSource.h"
#include "store/ContactsService.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>

class AppStore;
struct AppSettings;

// The Contacts accounts the app reads people from, each with its switch, without widgets. A switch goes
// through the store, which keeps the choice in the settings and reads Contacts again.
class ContactAccountsModel {
public:
    using StatsReader = std::function<QMap<QString, ContactsService::Counts>()>;

    struct Row {
        QString id;
        QString name;
        QString detail;
        bool enabled = false;
        friend bool operator==(const Row&, const Row&) = default;
    };

    // stats: what the last read counted per account (default: the shared contacts service's).
    explicit ContactAccountsModel(AppStore& store, StatsReader stats = {});

    // One row per account of the last read, in the store's order.
    QList<Row> rows() const;
    void setEnabled(const QString& accountID, bool enabled);

    static QString footer();
    // "12 contacts · 5 birthdays" when the account was counted, otherwise its kind.
    static QString detailLine(const ContactSource& source, const QMap<QString, ContactsService::Counts>& stats);
    // With no choice stored every account is on; otherwise those in the set.
    static bool isEnabled(const AppSettings& settings, const QString& accountID);
    static qsizetype enabledCount(const AppSettings& settings, const QList<ContactSource>& sources);

private:
    AppStore& m_store;
    StatsReader m_stats;
};
