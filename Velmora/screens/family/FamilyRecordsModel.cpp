#include "screens/family/FamilyRecordsModel.h"
#include "screens/family/FamilyListPresenter.h"

#include "platform/RecordAccount.h"
#include "platform/UserDefaults.h"

#include <QUuid>

FamilyRecordsModel::FamilyRecordsModel(UserDefaults& defaults, std::function<RecordServer()> server)
    : m_defaults(defaults), m_server(std::move(server))
{
}

FamilyRecordsModel::FamilyRecordsModel()
    : FamilyRecordsModel(UserDefaults::standard(), [] {
          // Not RecordServer::standard(): showing the settings creates no folder.
          return RecordServer(RecordServer::standardFolder(), RecordServer::standardAccountFile());
      })
{
}

bool FamilyRecordsModel::folderFromEnvironment()
{
    return !qEnvironmentVariable(environmentVariable).isEmpty();
}

bool FamilyRecordsModel::usesDefaultFolder() const
{
    return m_defaults.string(QString::fromLatin1(RecordServer::folderSettingKey)).value_or(QString()).isEmpty();
}

void FamilyRecordsModel::chooseFolder(const QString& path)
{
    if (path.isEmpty())
        return;
    m_defaults.setString(QString::fromLatin1(RecordServer::folderSettingKey), path);
    // Chosen by the user: an empty folder there is a new one, not a share that is not mounted.
    m_server().forgetFolder();
}

void FamilyRecordsModel::useDefaultFolder()
{
    m_defaults.setString(QString::fromLatin1(RecordServer::folderSettingKey), QString());
}

std::optional<QString> FamilyRecordsModel::accountName() const
{
    RecordAccount account;
    if (m_server().account(&account))
        return std::nullopt;
    return account.displayName;
}

bool FamilyRecordsModel::signIn(const QString& name, QString* error)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        if (error)
            *error = QStringLiteral("Enter your name to sign in.");
        return false;
    }
    RecordAccount account;
    account.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    account.displayName = trimmed;
    QString reason;
    if (!m_server().setAccount(account, &reason)) {
        if (error)
            *error = QStringLiteral("Couldn't sign in: ") + reason;
        return false;
    }
    // The name the family sees starts as the one signed in with; a name already given stays.
    const QString shownKey = QString::fromLatin1(FamilyListPresenter::myNameKey);
    if (m_defaults.string(shownKey).value_or(QString()).isEmpty())
        m_defaults.setString(shownKey, trimmed);
    return true;
}
