#pragma once

#include <QFuture>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// One parameter of an intent as Shortcuts shows it.
struct IntentParameter {
    enum class Type { boolean, text };

    QString name;         // key in a run request
    QString title;        // shown to the user
    Type type = Type::text;
    QJsonValue defaultValue; // Null when the parameter has no default

    QString typeName() const { return type == Type::boolean ? QStringLiteral("boolean") : QStringLiteral("text"); }
};

// What an intent answered: a value, or an error text for the caller.
struct IntentResult {
    QJsonValue value;
    std::optional<QString> error;

    static IntentResult success(QJsonValue value = QJsonValue()) { return {std::move(value), std::nullopt}; }
    static IntentResult failure(QString message) { return {QJsonValue(), std::move(message)}; }
};

// A kind of value that intents answer with, as Shortcuts shows it: its properties in order, each with its
// title, and which of them a value shows as its title and subtitle.
struct IntentEntityType {
    struct Property {
        QString name;  // key in the value's JSON
        QString title; // shown to the user
    };
    QString displayName;
    QList<Property> properties;
    QString titleProperty;
    QString subtitleProperty;
};

// A ready-made shortcut offered with the app: saying (or running) its phrase runs the intent titled
// intentTitle with its default parameters.
struct IntentAppShortcut {
    QString phrase;
    QString shortTitle;
    QString systemImage;
    QString intentTitle;
};

// An action the running app offers to Shortcuts, run by its title. perform runs on the main thread with the
// parameters already checked and completed with their defaults.
struct IntentDefinition {
    QString title;
    QList<IntentParameter> parameters;
    std::function<IntentResult(const QJsonObject& parameters)> perform;
    // In place of perform, for an action whose answer waits on work elsewhere: started on the main thread, it
    // answers through the future (one canceled is an error); the app serves other requests meanwhile.
    std::function<QFuture<IntentResult>(const QJsonObject& parameters)> performLater = {};

    // How Shortcuts presents it; each may stay empty.
    QString description = {}; // what it does, shown under the title
    // The sentence shown for it, "{name}" standing for a parameter, and the parameters listed under it.
    QString summary = {};
    QStringList summaryParameters = {};
    // A Focus filter's look once configured: its title while its one switch is on and while it is off, and
    // the line below.
    QString filterTitleOn = {};
    QString filterTitleOff = {};
    QString filterSubtitle = {};
    // What a parameter is for, shown under its title, by parameter name.
    QMap<QString, QString> parameterDescriptions = {};
};
