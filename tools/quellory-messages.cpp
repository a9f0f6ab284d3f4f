// The Messages app's window for a person at a terminal: shows what Quellory sent and delivers incoming
// texts into the Messages database, where Quellory's replier reads them.
#include "platform/MessagesDatabase.h"
#include "platform/TerminalText.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

namespace {

// Printed to stdout for help, and to stderr with exit code 2 for a missing, unknown or wrongly
// sized command.
const char* const kUsage =
    "Usage:\n"
    "  quellory-messages outbox                   list the sent texts, newest first\n"
    "  quellory-messages receive <handle> <text>  deliver a text from <handle> (a phone number or e-mail)\n"
    "  quellory-messages --help                   show this help\n"
    "\n"
    "The Messages database is $XDG_DATA_HOME/Velmora/Messages/chat.db.\n";

// 0 when the command succeeds, 1 when the database call fails, and 2 for bad arguments, including
// an empty handle.
enum ExitCode { success = 0, failure = 1, usageError = 2 };

int showOutbox(const MessagesDatabase& database, QTextStream& out, QTextStream& err)
{
    QString error;
    const auto rows = database.outbox(&error);
    // A null result means the read failed and error holds the reason; an empty but valid list is
    // still a success.
    if (!rows) {
        err << "quellory-messages: " << error << '\n';
        return failure;
    }
    if (rows->isEmpty()) {
        out << "No sent texts.\n";
        return success;
    }
    for (const MessagesDatabase::Row& row : *rows) {
        // Service and handle come from the database, so they are escaped before reaching the
        // terminal; the date is shown in local time.
        out << '#' << row.rowID << "  " << row.date.toLocalTime().toString("yyyy-MM-dd HH:mm:ss") << "  "
            << TerminalText::escaped(row.service) << "  to " << TerminalText::escaped(row.handle) << '\n';
        // Indent every line of the text so multi-line texts stay readable.
        for (const QString& line : row.text.split(u'\n'))
            out << "    " << TerminalText::escaped(line) << '\n';
    }
    return success;
}

int receive(const MessagesDatabase& database, const QString& handle, const QString& text, QTextStream& out,
            QTextStream& err)
{
    // A blank or whitespace-only handle is refused before the database is used; the text itself is
    // not checked and may be empty.
    if (handle.trimmed().isEmpty()) {
        err << "quellory-messages: the handle is empty.\n";
        return usageError;
    }
    QString error;
    // Every text delivered this way is stored with the iMessage service.
    const auto rowID = database.deliverIncoming(handle, text, MessagesDatabase::iMessageService, &error);
    if (!rowID) {
        err << "quellory-messages: couldn't deliver the text: " << error << '\n';
        return failure;
    }
    out << "Delivered from " << handle << " as message #" << *rowID << ".\n";
    return success;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("quellory-messages");
    QTextStream out(stdout);
    QTextStream err(stderr);

    const QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty()) {
        err << kUsage;
        return usageError;
    }
    const QString command = arguments.first();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        out << kUsage;
        return success;
    }

    // The database is constructed only after help has been handled.
    const MessagesDatabase database;
    // A command runs only with its exact argument count; otherwise its name decides which error is
    // printed before the usage.
    if (command == QLatin1String("outbox") && arguments.size() == 1)
        return showOutbox(database, out, err);
    if (command == QLatin1String("receive") && arguments.size() == 3)
        return receive(database, arguments[1], arguments[2], out, err);

    if (command == QLatin1String("outbox") || command == QLatin1String("receive"))
        err << "quellory-messages: wrong number of arguments for " << command << ".\n\n";
    else
        err << "quellory-messages: unknown command \"" << command << "\".\n\n";
    err << kUsage;
    return usageError;
}
