/*
 * Tests a cache over one JSON file with a 100-byte cap that reports, through a changed flag,
 * whether a read had to parse again. A table of steps writes, corrupts, enlarges, swaps for a FIFO
 * or removes the file and checks the flag, status and value after each read. A second test checks
 * that a file refused as too large is logged once per change.
 */
#include "platform/JsonFileCache.h"

#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <QFile>
#include <QSaveFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

void replace(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes a new file and renames it into place, so each step replaces the file rather
    // than editing it.
    QSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    ASSERT_TRUE(file.commit());
}

} // namespace

// Each step changes the file (or not) and says whether the cache must parse it again.
TEST(JsonFileCache, ParsesOnlyWhenTheBytesChanged)
{
    TestHome home;
    const QString path = home.path() + "/file.json";
    JsonFileCache cache(path, 100);
    using Status = PrivateFile::Status;
    // "Same bytes in a new file" expects no reparse, while "same size, other bytes" does.
    const struct {
        const char* name;
        std::function<void()> step;
        bool changed;
        Status status;
        int a; // the value of "a" when ok
    } steps[] = {
        {"missing at first", [] {}, true, Status::missing, 0},
        {"still missing", [] {}, false, Status::missing, 0},
        {"written", [&] { replace(path, "{\"a\": 1}"); }, true, Status::ok, 1},
        {"read again", [] {}, false, Status::ok, 1},
        {"same bytes in a new file", [&] { replace(path, "{\"a\": 1}"); }, false, Status::ok, 1},
        {"same size, other bytes", [&] { replace(path, "{\"a\": 2}"); }, true, Status::ok, 2},
        {"not JSON", [&] { replace(path, "{\"a\": "); }, true, Status::unreadable, 0},
        {"still not JSON", [] {}, false, Status::unreadable, 0},
        {"too large", [&] { replace(path, "{\"a\": 3, \"b\": \"" + QByteArray(100, 'x') + "\"}"); }, true,
         Status::unreadable, 0},
        {"a FIFO", [&] {
             QFile::remove(path);
             ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         }, true, Status::unreadable, 0},
        {"removed", [&] { QFile::remove(path); }, true, Status::missing, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.step();
        bool changed = false;
        // A read whose status is not ok carries an empty object, so "a" reads as 0.
        const PrivateFile::JsonRead& read = cache.read(&changed);
        EXPECT_EQ(changed, s.changed);
        EXPECT_EQ(read.status, s.status);
        EXPECT_EQ(read.object.value("a").toInt(), s.a);
    }

    // What the owner wrote itself is known without a parse.
    replace(path, "{\"a\": 4}");
    // Telling the cache what it wrote lets the next read match those bytes without parsing them.
    cache.wrote("{\"a\": 4}", QJsonObject{{"a", 4}});
    bool changed = true;
    EXPECT_EQ(cache.read(&changed).object.value("a").toInt(), 4);
    EXPECT_FALSE(changed);
}

TEST(JsonFileCache, ARefusedFileIsLoggedOncePerChange)
{
    TestHome home;
    const QString path = home.path() + "/file.json";
    // 200 spaces exceed the 100-byte cap.
    replace(path, QByteArray(200, ' '));
    JsonFileCache cache(path, 100);
    LogCapture log;
    // Three reads of the same file are each refused but logged only once.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(cache.read().tooLarge);
    replace(path, QByteArray(300, ' '));
    EXPECT_TRUE(cache.read().tooLarge);
    // Two lines: one for the 200-byte file and one for the 300-byte file that replaced it.
    ASSERT_EQ(log.lines().size(), 2) << qPrintable(log.lines().join('\n'));
    EXPECT_TRUE(log.lines()[0].contains(path) && log.lines()[0].contains("200 bytes")) << qPrintable(log.lines()[0]);
}
