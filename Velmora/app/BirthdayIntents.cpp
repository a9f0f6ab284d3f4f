/*
 * Registers two intent actions with an intent server, along with an app shortcut and the entity
 * type of a text. Each action reaches the store through a provider that is called only when the
 * action runs, so it works on whichever store the provider then returns. The get action stamps the
 * time of the run in the settings and answers an empty JSON array. The confirm action sets a flag
 * in the settings and then has the store confirm handed-off texts at the current time.
 */
#include "app/BirthdayIntents.h"

#include "platform/IntentServer.h"
#include "store/AppStore.h"

#include <QJsonArray>

namespace {

// Texts are serialised in list order. Since getBirthdayTexts answers none, the array is always
// empty, but the call still records the run.
IntentResult answerTexts(AppStore& store)
{
    QJsonArray texts;
    for (const BirthdayText& text : BirthdayIntents::getBirthdayTexts(store))
        texts.append(text.toJson());
    return IntentResult::success(texts);
}

} // namespace

QList<IntentDefinition> BirthdayIntents::definitions(std::function<AppStore&()> store)
{
    // Neither closure calls the provider when it is created, only in perform, so registering needs
    // no store yet.
    IntentDefinition get;
    get.title = getTitle;
    get.parameters = {
        IntentParameter{QStringLiteral("markAsSent"), QStringLiteral("Mark as Sent"), IntentParameter::Type::boolean,
                        QJsonValue(true)},
        IntentParameter{QStringLiteral("includeLaterToday"), QStringLiteral("Include texts scheduled later today"),
                        IntentParameter::Type::boolean, QJsonValue(false)},
    };
    // Both parameters are offered to the user, but no text is ever handed over, so neither changes the answer.
    get.perform = [store](const QJsonObject&) { return answerTexts(store()); };

    IntentDefinition confirm;
    confirm.title = confirmTitle;
    confirm.perform = [store](const QJsonObject&) {
        // The result carries no payload; whatever the store does with the confirmation is its own
        // affair.
        confirmBirthdayTextsSent(store());
        return IntentResult::success();
    };

    return {get, confirm};
}

IntentAppShortcut BirthdayIntents::appShortcut()
{
    return {shortcutPhrase, QStringLiteral("Birthday Texts"), QStringLiteral("birthday.cake"), getTitle};
}

void BirthdayIntents::registerAll(IntentServer& server, std::function<AppStore&()> store)
{
    // The provider is moved in because registerAll does not use it again. Both closures hold their
    // own copies of it.
    for (IntentDefinition& definition : definitions(std::move(store)))
        server.add(std::move(definition));
    server.addAppShortcut(appShortcut());
    server.addEntityType(BirthdayText::entityType());
}

QList<BirthdayText> BirthdayIntents::getBirthdayTexts(AppStore& store)
{
    // The settings are copied, changed and written back whole, so other fields keep their stored
    // values.
    AppSettings settings = store.settings();
    settings.lastShortcutRun = store.now();
    store.setSettings(settings);
    return {};
}

void BirthdayIntents::confirmBirthdayTextsSent(AppStore& store)
{
    AppSettings settings = store.settings();
    // The flag is stored before the handed-off texts are confirmed, both against the same store.
    settings.shortcutConfirms = true;
    store.setSettings(settings);
    store.confirmHandedOff(store.now());
}
