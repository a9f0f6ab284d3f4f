#pragma once

#include "platform/RecordServer.h"

#include <QString>
#include <functional>
#include <optional>

class UserDefaults;

// The family list's settings on this computer: the folder the family shares (the record server's folder)
// and this computer's account on it.
class FamilyRecordsModel {
public:
    static constexpr const char* environmentVariable = "QUELLORY_RECORDS_DIR";

    // server: the record server as the app would make it now (its folder is the one in force).
    FamilyRecordsModel(UserDefaults& defaults, std::function<RecordServer()> server);
    // On the app's user defaults and the standard folder and account file.
    FamilyRecordsModel();

    QString folder() const { return m_server().folder(); }
    // The environment names the folder for this run; the setting then changes nothing until it is gone.
    static bool folderFromEnvironment();
    bool usesDefaultFolder() const;
    void chooseFolder(const QString& path);
    void useDefaultFolder();

    // The name of this computer's account; none when there is no account yet.
    std::optional<QString> accountName() const;
    // Makes the account: a new identifier and the name given (trimmed). False, with the reason, for an
    // empty name or a file that cannot be written.
    bool signIn(const QString& name, QString* error = nullptr);

private:
    UserDefaults& m_defaults;
    std::function<RecordServer()> m_server;
};
