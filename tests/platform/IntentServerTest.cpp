/*
 * Tests an intent server that answers JSON requests ("list" and "run") both directly through
 * handle and over a local socket, one answer line per request line, and then tests the
 * single-instance guard. The fixture registers an "Echo" intent that counts its runs and records
 * its parameters, and a "Fail" intent that always fails, so each test can check whether anything
 * ran. Socket tests listen on a path inside a test runtime folder. Because the client blocks, it
 * runs on a QtConcurrent worker while the test thread pumps events so the server can answer.
 */
#include "platform/IntentClient.h"
#include "platform/IntentServer.h"
#include "platform/SingleInstance.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QPromise>
#include <QSignalSpy>
#include <QThread>
#include <QtConcurrent>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {


// The server lives in the fixture, so each test starts with the same two intents and an empty run
// count.
struct IntentServerTest : ::testing::Test {
    IntentServer server;
    // Counts only Echo's runs; a request rejected before Echo's function is called leaves it at
    // zero.
    int runs = 0;
    QJsonObject lastParameters;

    void SetUp() override
    {
        // Echo's flag defaults to true and text has a null default, which the list test sees as no
        // "default" key at all.
        server.add({"Echo",
                    {{"flag", "Flag", IntentParameter::Type::boolean, true},
                     {"text", "Text", IntentParameter::Type::text, QJsonValue()}},
                    [this](const QJsonObject& parameters) {
                        ++runs;
                        lastParameters = parameters;
                        // Echo answers its text parameter, so a run with text "hi" answers "hi".
                        return IntentResult::success(parameters.value("text"));
                    }});
        // Fail takes no parameters and always fails with "nope", the error one bad-request case
        // looks for.
        server.add({"Fail", {}, [](const QJsonObject&) { return IntentResult::failure("nope"); }});
    }
};

// Runs one "Echo" over the socket from a worker (the client blocks) while this thread serves.
IntentClient::Response runEcho(const QString& path)
{
    // The generous 60000 ms timeout only matters if the server never answers.
    auto run = QtConcurrent::run([path] { return IntentClient(path).run("Echo", {{"text", "hi"}}, 60000); });
    // Pumping events in 10 ms slices lets this thread's server accept and answer; without it the
    // worker would wait out its whole timeout.
    while (!run.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return run.result();
}

int highestOpenDescriptor()
{
    // Starts at 2 so the result is never below stderr's number, and "." and ".." parse as 0 so
    // they never raise it.
    int highest = 2;
    // The descriptor opendir itself takes is listed too, so it counts toward the highest.
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir))
        highest = std::max(highest, atoi(entry->d_name));
    closedir(dir);
    return highest;
}

} // namespace

TEST_F(IntentServerTest, RunFillsDefaultsAndAnswersTheResult)
{
    // Only text is sent, so flag must come from its default of true, as lastParameters shows.
    const QJsonObject response =
        server.handle({{"request", "run"}, {"title", "Echo"}, {"parameters", QJsonObject{{"text", "hi"}}}});
    EXPECT_TRUE(response.value("ok").toBool());
    EXPECT_EQ(response.value("result").toString(), "hi");
    EXPECT_EQ(lastParameters.value("flag"), QJsonValue(true));
}

TEST_F(IntentServerTest, BadRequestsGetAClearErrorAndRunNothing)
{
    const struct {
        const char* name;
        QJsonObject request;
        const char* error;
    } cases[] = {
        {"unknown request", {{"request", "delete"}}, "Unknown request"},
        {"unknown title", {{"request", "run"}, {"title", "Nope"}}, "No intent is titled \"Nope\""},
        {"wrong type", {{"request", "run"}, {"title", "Echo"}, {"parameters", QJsonObject{{"flag", "yes"}}}},
         "Parameter \"flag\" must be true or false"},
        {"unknown parameter", {{"request", "run"}, {"title", "Echo"}, {"parameters", QJsonObject{{"x", 1}}}},
         "has no parameter \"x\""},
        {"parameters not an object", {{"request", "run"}, {"title", "Echo"}, {"parameters", QJsonArray{}}},
         "must be an object"},
        {"intent fails", {{"request", "run"}, {"title", "Fail"}}, "nope"},
    };
    // Each case must fail and name the expected text somewhere in its error, not match it exactly.
    for (const auto& c : cases) {
        const QJsonObject response = server.handle(c.request);
        EXPECT_FALSE(response.value("ok").toBool()) << c.name;
        EXPECT_TRUE(response.value("error").toString().contains(c.error))
            << c.name << ": " << response.value("error").toString().toStdString();
    }
    // Zero runs shows that none of the rejected Echo requests reached Echo's function; validation
    // happens first.
    EXPECT_EQ(runs, 0);
}

TEST_F(IntentServerTest, ListShowsTitlesParametersAndDefaults)
{
    // Index 0 is taken to be Echo, the first intent added, whose flag has a default and whose text
    // has none.
    const QJsonArray intents = server.handle({{"request", "list"}}).value("intents").toArray();
    ASSERT_EQ(intents.size(), 2);
    const QJsonArray parameters = intents.at(0).toObject().value("parameters").toArray();
    EXPECT_EQ(parameters.at(0).toObject().value("default"), QJsonValue(true));
    EXPECT_FALSE(parameters.at(1).toObject().contains("default"));
}

TEST_F(IntentServerTest, ServesOverTheLocalSocketAndRefusesOversizedInput)
{
    TestHome home;
    const QString path = home.runtimeDir() + "/intents";
    // listen answers with an error only on failure, so an empty optional means the server is
    // listening.
    ASSERT_FALSE(server.listen(path).has_value());

    // The client blocks, so it runs on a worker while this thread serves.
    auto run = QtConcurrent::run([path] {
        return IntentClient(path).run("Echo", {{"text", "over the wire"}}, 60000);
    });
    while (!run.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const IntentClient::Response response = run.result();
    ASSERT_FALSE(response.error.has_value()) << response.error->toStdString();
    EXPECT_EQ(response.body.value("result").toString(), "over the wire");

    auto oversized = QtConcurrent::run([path] {
        QLocalSocket socket;
        socket.connectToServer(path);
        socket.waitForConnected(60000);
        // Ten bytes past the cap with no newline, so no request ends before the limit is passed.
        socket.write(QByteArray(IntentServer::maxRequestBytes + 10, 'x'));
        socket.waitForBytesWritten(60000);
        QByteArray answer;
        // Reads until the answer line ends or a read wait times out.
        while (!answer.contains('\n') && socket.waitForReadyRead(60000))
            answer += socket.readAll();
        return answer;
    });
    while (!oversized.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(oversized.result().contains("too large"));
    // Only the first Echo ran; the oversized input ran nothing.
    EXPECT_EQ(runs, 1);
}

// An intent that answers later: the client that asked gets its answers in order (its next request waits for
// that answer), other clients are served meanwhile, and an answer that never comes is an error.
TEST_F(IntentServerTest, AnIntentThatAnswersLaterKeepsItsClientsOrderAndServesOthersMeanwhile)
{
    TestHome home;
    const QString path = home.runtimeDir() + "/intents";
    // Holds the promise of the latest Later run, so the test can answer it or drop it.
    std::optional<QPromise<IntentResult>> pending;
    int asked = 0;
    // Later has no parameters and no immediate function; it answers only through performLater.
    IntentDefinition later{"Later", {}, {}};
    later.performLater = [&pending, &asked](const QJsonObject&) {
        ++asked;
        pending.emplace();
        // start puts the future in the running state before it is handed back.
        pending->start();
        return pending->future();
    };
    server.add(later);
    ASSERT_FALSE(server.listen(path).has_value());

    QLocalSocket waiting;
    QByteArray answers;
    QObject::connect(&waiting, &QLocalSocket::readyRead, [&] { answers += waiting.readAll(); });
    waiting.connectToServer(path);
    // Two requests in one write, Later then Echo, so the Echo has to wait behind the unanswered
    // Later.
    waiting.write(R"({"request":"run","title":"Later"})"
                  "\n"
                  R"({"request":"run","title":"Echo","parameters":{"text":"second"}})"
                  "\n");
    // Later has been asked, so its answer is now pending.
    ASSERT_TRUE(serveEventsUntil([&asked] { return asked == 1; }));
    const IntentClient::Response other = runEcho(path);
    ASSERT_FALSE(other.error.has_value()) << other.error->toStdString();
    // One run means the other client's Echo ran while the waiting client's Echo did not.
    EXPECT_EQ(runs, 1) << "the waiting client's next request ran before its answer";
    EXPECT_TRUE(answers.isEmpty());

    // Answering the promise lets both queued answers go out, in the order they were asked.
    pending->addResult(IntentResult::success("first"));
    pending->finish();
    ASSERT_TRUE(serveEventsUntil([&answers] { return answers.count('\n') == 2; }));
    // The answers are compact JSON, one per line, with "ok" before "result".
    EXPECT_EQ(answers, QByteArray(R"({"ok":true,"result":"first"})"
                                  "\n"
                                  R"({"ok":true,"result":"second"})"
                                  "\n"));

    answers.clear();
    waiting.write(R"({"request":"run","title":"Later"})"
                  "\n");
    ASSERT_TRUE(serveEventsUntil([&asked] { return asked == 2; }));
    pending.reset(); // dropped unanswered: canceled
    ASSERT_TRUE(serveEventsUntil([&answers] { return answers.endsWith('\n'); }));
    // Parses the one line the dropped promise produced; it must be an error with a message.
    const QJsonObject failed = QJsonDocument::fromJson(answers).object();
    EXPECT_FALSE(failed.value("ok").toBool());
    EXPECT_FALSE(failed.value("error").toString().isEmpty());
}

TEST_F(IntentServerTest, ConnectionsBeyondTheCapAreToldAndDropped)
{
    TestHome home;
    const QString path = home.runtimeDir() + "/intents";
    // At most 2 connections; the second value is the idle timeout in the next test, and a minute
    // keeps these idle sockets from being dropped.
    server.setLimits(2, 60 * 1000);
    ASSERT_FALSE(server.listen(path).has_value());

    QLocalSocket idle[2];
    for (QLocalSocket& socket : idle)
        socket.connectToServer(path);
    // Both idle sockets must be counted before the third tries, or it might take a free place.
    ASSERT_TRUE(serveEventsUntil([&] { return server.connectionCount() == 2; }));

    QLocalSocket third;
    QByteArray answer;
    // Collects whatever the server writes before it closes the refused connection.
    QObject::connect(&third, &QLocalSocket::readyRead, [&] { answer += third.readAll(); });
    third.connectToServer(path);
    ASSERT_TRUE(serveEventsUntil([&] { return third.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_TRUE(answer.contains("Too many connections")) << answer.constData();
    // The refused connection is never counted.
    EXPECT_EQ(server.connectionCount(), 2);

    // A place freed is a place taken by the next client.
    idle[0].disconnectFromServer();
    // The count falls to 1 once the server sees the disconnect, leaving one place for runEcho.
    ASSERT_TRUE(serveEventsUntil([&] { return server.connectionCount() == 1; }));
    const IntentClient::Response response = runEcho(path);
    ASSERT_FALSE(response.error.has_value()) << response.error->toStdString();
    EXPECT_EQ(response.body.value("result").toString(), "hi");
}

TEST_F(IntentServerTest, AClientThatSendsNothingIsDroppedAfterTheIdleTimeout)
{
    TestHome home;
    const QString path = home.runtimeDir() + "/intents";
    // A 100 ms idle timeout makes the silent client drop quickly; the cap of 8 does not come into
    // play.
    server.setLimits(8, 100);
    ASSERT_FALSE(server.listen(path).has_value());

    QLocalSocket silent;
    silent.connectToServer(path);
    // The connection must first be counted, so the drop that follows is the timeout, not a
    // refusal.
    ASSERT_TRUE(serveEventsUntil([&] { return server.connectionCount() == 1; }));
    ASSERT_TRUE(serveEventsUntil([&] { return silent.state() == QLocalSocket::UnconnectedState; }));
    ASSERT_TRUE(serveEventsUntil([&] { return server.connectionCount() == 0; }));
}

// With every file descriptor in use the server's accept fails and Qt closes the socket; it must come back.
TEST_F(IntentServerTest, ListensAgainAfterAnAcceptFailed)
{
    TestHome home;
    const QString path = home.runtimeDir() + "/intents";
    // A cap of 1000 keeps the connection limit from refusing the flood before descriptors run out.
    server.setLimits(1000, 60 * 1000);
    ASSERT_FALSE(server.listen(path).has_value());

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    // Strictly less, so the zeroed address keeps a terminating null byte after the path.
    ASSERT_LT(size_t(encoded.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));

    // Every descriptor this process may have is taken by a client, until the guard gives them back.
    struct Exhaustion {
        // Saved so release can restore the limit the process started with.
        rlimit original {};
        std::vector<int> clients;
        // Releasing in the destructor gives the descriptors and limit back even when an ASSERT
        // returns early.
        ~Exhaustion() { release(); }
        void release()
        {
            for (int fd : clients)
                ::close(fd);
            clients.clear();
            setrlimit(RLIMIT_NOFILE, &original);
        }
    } exhaustion;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &exhaustion.original), 0);
    rlimit lowered = exhaustion.original;
    // Only a few descriptor numbers stay free: if the highest open is 9, the limit becomes 13 and
    // 12 is the last usable number.
    lowered.rlim_cur = rlim_t(highestOpenDescriptor() + 4);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    for (;;) {
        // Nonblocking, so connect never waits on the server's backlog.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // socket fails once no descriptor number under the lowered limit is left.
        if (fd < 0)
            break;
        exhaustion.clients.push_back(fd);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    }
    {
        LogCapture log;
        // Exactly one "stopped listening" line shows that the failed accept closed the server.
        ASSERT_TRUE(serveEventsUntil([&] { return log.lines().filter("stopped listening").size() == 1; }));
        // Frees the descriptors and restores the limit so the server can listen again.
        exhaustion.release();
        ASSERT_TRUE(serveEventsUntil([&] { return server.isListening(); }));
    }
    // The socket file is back at its path.
    EXPECT_TRUE(QFile::exists(path));
    const IntentClient::Response response = runEcho(path);
    ASSERT_FALSE(response.error.has_value()) << response.error->toStdString();
    EXPECT_EQ(response.body.value("result").toString(), "hi");
}

TEST(SingleInstance, SecondCopyDefersToTheFirstAndRaisesIt)
{
    TestHome home;
    SingleInstance first(home.runtimeDir());
    first.setReadWait(60000); // the link must not be given up on while a busy machine delays the launch
    // The first copy takes the primary role; the second must then defer to it.
    ASSERT_TRUE(first.tryBecomePrimary());
    QSignalSpy raised(&first, &SingleInstance::activationRequested);

    SingleInstance second(home.runtimeDir());
    EXPECT_FALSE(second.tryBecomePrimary());
    // A launch without a link, one with the invitation link it was opened with, and one with a link too long
    // to be ours, which still brings the window forward.
    const QUrl invitation("quellory-share:616c696365/46616d696c79/0123456789abcdef0123456789abcdef");
    // The scheme plus maxMessageBytes characters passes the message limit, so the URL received is
    // empty.
    const QUrl oversized("quellory-share:" + QString(SingleInstance::maxMessageBytes, u'a'));
    const QList<QPair<QUrl, QUrl>> launches{{QUrl(), QUrl()}, {invitation, invitation}, {oversized, QUrl()}};
    for (const auto& [sent, received] : launches) {
        // Cleared so each launch is counted on its own.
        raised.clear();
        // activateRunningInstance blocks, so it runs on a worker while this thread serves the
        // first copy.
        auto activation = QtConcurrent::run([&second, sent] { return second.activateRunningInstance(sent, 60000); });
        while (!activation.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(activation.result());
        ASSERT_TRUE(serveEventsUntil([&] { return raised.count() > 0; }));
        EXPECT_EQ(raised.count(), 1);
        // Only the first 40 characters of the sent URL are printed, which keeps a failure message
        // short.
        EXPECT_EQ(raised.first().first().toUrl(), received) << sent.toString().left(40).toStdString();
    }
}

// The data folder decides: a copy started with another runtime folder on the same data does not run, and
// still brings the running copy forward.
TEST(SingleInstance, ASecondCopyOnTheSameDataWithAnotherRuntimeFolderDoesNotRun)
{
    TestHome home;
    const QString data = home.dataDir() + "/Velmora";
    const QString otherRuntime = home.path() + "/other-runtime";
    ASSERT_TRUE(QDir().mkpath(otherRuntime));
    SingleInstance first(home.runtimeDir(), data);
    first.setReadWait(60000);
    ASSERT_TRUE(first.tryBecomePrimary());
    QSignalSpy raised(&first, &SingleInstance::activationRequested);

    SingleInstance second(otherRuntime, data);
    EXPECT_FALSE(second.tryBecomePrimary());
    // Losing to a running copy is not a problem, so none is reported.
    EXPECT_TRUE(second.problem().isEmpty());
    auto activation = QtConcurrent::run([&second] { return second.activateRunningInstance({}, 60000); });
    while (!activation.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(activation.result());
    EXPECT_TRUE(serveEventsUntil([&] { return raised.count() > 0; }));
    EXPECT_EQ(raised.count(), 1);

    // Another data folder is another user's set of texts: it runs.
    SingleInstance elsewhere(otherRuntime, home.path() + "/other-data/Velmora");
    // A different data folder has its own lock, so this copy becomes primary.
    EXPECT_TRUE(elsewhere.tryBecomePrimary());
}

// Something else where a lock belongs (a FIFO would block an open for good) is set aside at once, kept for
// a person to look at, and a lock file of ours takes its place.
TEST(SingleInstance, AFifoWhereTheLockBelongsIsSetAsideAtOnce)
{
    TestHome home;
    const QString data = home.dataDir() + "/Velmora";
    ASSERT_TRUE(QDir().mkpath(data));
    // A FIFO sits at the lock's name before any instance runs.
    ASSERT_EQ(::mkfifo(QFile::encodeName(data + "/instance.lock").constData(), 0600), 0);
    SingleInstance instance(home.runtimeDir(), data);
    EXPECT_TRUE(instance.tryBecomePrimary()) << instance.problem().toStdString();
    // The FIFO's place is now taken by a regular lock file.
    EXPECT_TRUE(QFileInfo(data + "/instance.lock").isFile());
    // QDir::System is needed because Qt lists a FIFO only as a system entry.
    EXPECT_EQ(QDir(data).entryList({"instance.lock.bad-*"}, QDir::System).size(), 1);
}
