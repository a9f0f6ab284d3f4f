// Lists the intents that a running Quellory offers and runs one by its title, like Shortcuts would.
#include "platform/IntentClient.h"
#include "platform/IntentServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

namespace {

// "name=value" pairs; true/false become Booleans, anything else text.
std::optional<QJsonObject> parseParameters(const QStringList& pairs, QString* error)
{
    QJsonObject parameters;
    for (const QString& pair : pairs) {
        const qsizetype equals = pair.indexOf('=');
        if (equals <= 0) {
            *error = QStringLiteral("Parameters are written name=value, not \"%1\".").arg(pair);
            return std::nullopt;
        }
        const QString name = pair.left(equals);
        const QString value = pair.mid(equals + 1);
        if (value == QLatin1String("true") || value == QLatin1String("false"))
            parameters.insert(name, value == QLatin1String("true"));
        else
            parameters.insert(name, value);
    }
    return parameters;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("quellory-shortcuts");
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Runs the intents of a running Quellory.\n\n"
        "  quellory-shortcuts list\n"
        "  quellory-shortcuts run \"<intent title>\" [name=value ...]\n\n"
        "true and false are passed as Booleans, anything else as text.");
    parser.addHelpOption();
    QCommandLineOption socketOption("socket", "The app's socket (default: $XDG_RUNTIME_DIR/quellory-intents).", "path",
                                    IntentServer::defaultSocketPath());
    parser.addOption(socketOption);
    parser.addPositionalArgument("command", "list or run");
    parser.process(app);

    const QStringList arguments = parser.positionalArguments();
    const IntentClient client(parser.value(socketOption));
    if (arguments.value(0) == QLatin1String("list") && arguments.size() == 1) {
        const IntentClient::Response response = client.list();
        if (response.error) {
            err << *response.error << '\n';
            return 1;
        }
        for (const QJsonValue& intent : response.body.value("intents").toArray()) {
            out << intent.toObject().value("title").toString() << '\n';
            for (const QJsonValue& p : intent.toObject().value("parameters").toArray()) {
                const QJsonObject parameter = p.toObject();
                out << "  " << parameter.value("name").toString() << " (" << parameter.value("type").toString()
                    << ") \"" << parameter.value("title").toString() << '"';
                if (parameter.contains("default"))
                    out << ", default " << QJsonDocument(QJsonArray{parameter.value("default")})
                                               .toJson(QJsonDocument::Compact)
                                               .mid(1)
                                               .chopped(1);
                out << '\n';
            }
        }
        return 0;
    }
    if (arguments.value(0) == QLatin1String("run") && arguments.size() >= 2) {
        QString error;
        const auto parameters = parseParameters(arguments.mid(2), &error);
        if (!parameters) {
            err << error << '\n';
            return 2;
        }
        const IntentClient::Response response = client.run(arguments.at(1), *parameters);
        if (response.error) {
            err << *response.error << '\n';
            return 1;
        }
        const QJsonValue result = response.body.value("result");
        if (result.isString())
            out << result.toString() << '\n';
        else if (!result.isUndefined() && !result.isNull())
            out << QJsonDocument(QJsonArray{result}).toJson(QJsonDocument::Compact).mid(1).chopped(1) << '\n';
        return 0;
    }
    err << parser.helpText();
    return 2;
}
