// Lists the intents that a running Quellory offers and runs one by its title, like Shortcuts would.
#include "platform/IntentClient.h"
#include "platform/IntentServer.h"
#include "platform/TerminalText.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QHash>
#include <QTextStream>

namespace {

// "name=value" pairs; true/false become Booleans, anything else text.
std::optional<QJsonObject> parseParameters(const QStringList& pairs, QString* error)
{
    QJsonObject parameters;
    for (const QString& pair : pairs) {
        const qsizetype equals = pair.indexOf('=');
        // Rejects a pair with no '=', where indexOf gives -1, and one with an empty name, such as
        // "=x". Only the first '=' splits, so "a=b=c" gives name a and value "b=c", and "a=" gives
        // an empty value.
        if (equals <= 0) {
            *error = QStringLiteral("Parameters are written name=value, not \"%1\".").arg(pair);
            return std::nullopt;
        }
        const QString name = pair.left(equals);
        const QString value = pair.mid(equals + 1);
        // Only the exact lowercase words become Booleans, so "True" or "1" stay text; when a name
        // repeats, insert keeps the last value.
        if (value == QLatin1String("true") || value == QLatin1String("false"))
            parameters.insert(name, value == QLatin1String("true"));
        else
            parameters.insert(name, value);
    }
    return parameters;
}

QString compact(const QJsonValue& value)
{
    // QJsonDocument only wraps arrays or objects, so the value goes into a one-element array and
    // the brackets are cut off: the string a prints as "a", and 3 prints as 3.
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
}

void printListing(const QJsonObject& body, QTextStream& out)
{
    // Absent keys read as empty strings or arrays, so a partial listing prints blanks instead of
    // failing.
    for (const QJsonValue& intent : body.value("intents").toArray()) {
        const QJsonObject listed = intent.toObject();
        out << listed.value("title").toString() << '\n';
        if (listed.contains("description"))
            out << "  " << listed.value("description").toString() << '\n';
        if (listed.contains("summary")) {
            const QJsonObject summary = listed.value("summary").toObject();
            out << "  summary: " << summary.value("sentence").toString();
            const QJsonArray further = summary.value("parameters").toArray();
            if (!further.isEmpty()) {
                QStringList names;
                for (const QJsonValue& name : further)
                    names.append(name.toString());
                // The summary's parameter names are joined with commas after its sentence.
                out << " (below it: " << names.join(", ") << ')';
            }
            out << '\n';
        }
        if (listed.contains("filterDisplay")) {
            const QJsonObject display = listed.value("filterDisplay").toObject();
            out << "  shown as: \"" << display.value("on").toString() << "\" when on, \""
                << display.value("off").toString() << "\" when off, with \"" << display.value("subtitle").toString()
                << "\" below\n";
        }
        for (const QJsonValue& p : listed.value("parameters").toArray()) {
            const QJsonObject parameter = p.toObject();
            out << "  " << parameter.value("name").toString() << " (" << parameter.value("type").toString()
                << ") \"" << parameter.value("title").toString() << '"';
            if (parameter.contains("default"))
                out << ", default " << compact(parameter.value("default"));
            out << '\n';
            if (parameter.contains("description"))
                out << "    " << parameter.value("description").toString() << '\n';
        }
    }
    // Intents print first, then app shortcuts, then entities, each group starting on a fresh blank
    // line.
    for (const QJsonValue& s : body.value("shortcuts").toArray()) {
        const QJsonObject shortcut = s.toObject();
        out << "\nApp shortcut \"" << shortcut.value("shortTitle").toString() << "\" (symbol "
            << shortcut.value("systemImage").toString() << ")\n  \"" << shortcut.value("phrase").toString()
            << "\" runs " << shortcut.value("intent").toString() << '\n';
    }
    for (const QJsonValue& e : body.value("entities").toArray()) {
        const QJsonObject entity = e.toObject();
        out << '\n' << entity.value("name").toString() << "\n  id: a new identifier for each value\n";
        // The display names properties, so it is printed through this name-to-title map; a name
        // that matches no property prints empty.
        QHash<QString, QString> titles;
        for (const QJsonValue& p : entity.value("properties").toArray()) {
            const QJsonObject property = p.toObject();
            titles.insert(property.value("name").toString(), property.value("title").toString());
            out << "  " << property.value("name").toString() << " \"" << property.value("title").toString() << "\"\n";
        }
        const QJsonObject display = entity.value("display").toObject();
        out << "  shown as: " << titles.value(display.value("title").toString()) << ", with "
            << titles.value(display.value("subtitle").toString()) << " below\n";
    }
}

// Results carry names and messages that other people wrote: each line is printed with its control characters
// escaped, so a text cannot send commands to the terminal.
QString printable(const QString& text)
{
    // Splitting first lets the line breaks themselves survive while each line's own characters are
    // escaped.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = TerminalText::escaped(line);
    return lines.join(QLatin1Char('\n'));
}

// A list of values that say how they are shown prints as their titles, each with its subtitle below.
void printResult(const QJsonValue& result, QTextStream& out)
{
    if (result.isString()) {
        out << printable(result.toString()) << '\n';
        return;
    }
    if (result.isArray()) {
        const QJsonArray values = result.toArray();
        if (values.isEmpty()) {
            out << "No results.\n";
            return;
        }
        // The titled form is used only if every element has a display object; if one lacks it, the
        // whole array goes to the compact JSON printout below.
        const bool displayed = std::all_of(values.begin(), values.end(), [](const QJsonValue& value) {
            return value.toObject().value("display").isObject();
        });
        if (displayed) {
            for (const QJsonValue& value : values) {
                const QJsonObject display = value.toObject().value("display").toObject();
                out << TerminalText::escaped(display.value("title").toString()) << "\n  "
                    << TerminalText::escaped(display.value("subtitle").toString()) << '\n';
            }
            return;
        }
    }
    // Anything else, including an array without displays, prints as compact JSON; undefined or
    // null print nothing, so a missing result gives empty output.
    if (!result.isUndefined() && !result.isNull())
        out << compact(result) << '\n';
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
    // Defaults to the path IntentServer uses, so the client reaches the app without the option.
    QCommandLineOption socketOption("socket", "The app's socket (default: $XDG_RUNTIME_DIR/quellory-intents).", "path",
                                    IntentServer::defaultSocketPath());
    parser.addOption(socketOption);
    parser.addPositionalArgument("command", "list or run");
    parser.process(app);

    const QStringList arguments = parser.positionalArguments();
    const IntentClient client(parser.value(socketOption));
    // value(0) gives an empty string when there are no arguments, so an empty command line falls
    // through to the help text and exit code 2.
    if (arguments.value(0) == QLatin1String("list") && arguments.size() == 1) {
        const IntentClient::Response response = client.list();
        if (response.error) {
            err << *response.error << '\n';
            return 1;
        }
        printListing(response.body, out);
        return 0;
    }
    // The second argument is the intent title and every later one a name=value pair; a malformed
    // pair exits with 2 before the intent is run.
    if (arguments.value(0) == QLatin1String("run") && arguments.size() >= 2) {
        QString error;
        const auto parameters = parseParameters(arguments.mid(2), &error);
        if (!parameters) {
            err << error << '\n';
            return 2;
        }
        const IntentClient::Response response = client.run(arguments.at(1), *parameters);
        if (response.error) {
            // The error text is escaped line by line, like results.
            err << printable(*response.error) << '\n';
            return 1;
        }
        // Only the body's result field is printed.
        printResult(response.body.value("result"), out);
        return 0;
    }
    err << parser.helpText();
    return 2;
}
