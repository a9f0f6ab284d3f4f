#include "platform/IntentServer.h"
#include "support/TestHome.h"
#include "support/WaitUntil.h"

#include <QJsonArray>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

const QString toolPath = QStringLiteral(VELMORA_BINARY_DIR "/quellory-shortcuts");

// A name or message written by someone else reaches the terminal with its control characters escaped, so an
// escape sequence in a contact's name cannot retitle, recolour or clear the user's terminal.
TEST(ShortcutsTool, PrintsNamesAndMessagesFromOutsideWithControlCharactersEscaped)
{
    TestHome home;
    const QString hostile = QStringLiteral("Ann\x1b]0;owned\x07 Lee\x1b[2J");
    IntentServer server;
    server.add({"Names", {}, [&](const QJsonObject&) {
                    return IntentResult::success(QJsonArray{QJsonObject{
                        {"display", QJsonObject{{"title", hostile}, {"subtitle", "line one\nline two"}}}}});
                }});
    server.add({"Message", {}, [&](const QJsonObject&) { return IntentResult::success(hostile + "\nsecond line"); }});
    server.add({"Failing", {}, [&](const QJsonObject&) { return IntentResult::failure(hostile); }});
    const QString socket = home.runtimeDir() + "/intents";
    ASSERT_FALSE(server.listen(socket).has_value());

    const struct {
        const char* intent;
        int exitCode;
        QString output;
    } cases[] = {
        {"Names", 0, "Ann\\x1B]0;owned\\x07 Lee\\x1B[2J\n  line one\\nline two\n"},
        // A message keeps its own line breaks; only the characters within a line are escaped.
        {"Message", 0, "Ann\\x1B]0;owned\\x07 Lee\\x1B[2J\nsecond line\n"},
        {"Failing", 1, "Ann\\x1B]0;owned\\x07 Lee\\x1B[2J\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.intent);
        QProcess tool;
        tool.start(toolPath, {"--socket", socket, "run", c.intent});
        ASSERT_TRUE(tool.waitForStarted(60000));
        // The server lives in this thread, so serve it while the tool waits for its answer.
        ASSERT_TRUE(serveEventsUntil([&] { return tool.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(tool.exitCode(), c.exitCode);
        EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError()), c.output);
    }
}

} // namespace
