#pragma once

#include "app/BirthdayText.h"
#include "platform/IntentDefinition.h"

#include <QList>
#include <QString>
#include <functional>

class AppStore;
class IntentServer;

// The actions Quellory offers to Shortcuts: "Get Birthday Texts" (answers the texts for a Shortcut to send;
// this app sends them itself, so the list is always empty) and "Confirm Birthday Texts Sent", plus the
// app shortcut "Get birthday texts from Quellory", which runs the first with its defaults.
class BirthdayIntents {
public:
    static inline const QString getTitle = QStringLiteral("Get Birthday Texts");
    static inline const QString confirmTitle = QStringLiteral("Confirm Birthday Texts Sent");
    static inline const QString shortcutPhrase = QStringLiteral("Get birthday texts from Quellory");

    // The two actions, each working on the store the provider gives when it runs.
    static QList<IntentDefinition> definitions(std::function<AppStore&()> store);
    // The app shortcut: the phrase runs "Get Birthday Texts" with its defaults.
    static IntentAppShortcut appShortcut();
    // The actions, the app shortcut and the Birthday Text type.
    static void registerAll(IntentServer& server, std::function<AppStore&()> store);

    // Stamps settings.lastShortcutRun with now and answers no texts.
    static QList<BirthdayText> getBirthdayTexts(AppStore& store);
    // Sets settings.shortcutConfirms and turns today's handed-off texts into sent records.
    static void confirmBirthdayTextsSent(AppStore& store);
};
