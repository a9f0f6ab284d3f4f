// Reads an address book of 100,000 cards in three accounts the way a store refresh does and prints:
//   contacts_fetch_100000_ms        a read once every file has been read before (the usual refresh)
//   contacts_one_edit_100000_ms     one card edited from outside, until a read has the edit
//   contacts_first_read_100000_ms   the first read of every file
//   raw_read_100000_ms              opening, reading and closing every file on one thread, in the same run
//   contacts_first_read_ratio       the first read over the plain read
// An argument sets another number of cards (the names then carry that number).

#include "platform/PrivacyConsents.h"
#include "store/ContactsService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// The default can be changed by the first argument.
int cardCount = 100000;

// There are ten given names and nine family names. card() takes index % 10 and (index / 10) % 9,
// so index 123 is "Dana Park".
const char* const givenNames[] = {"Ann", "Bob", "Chidi", "Dana", "Emma", "Farid", "Grace", "Hiro", "Ines", "Jürgen"};
const char* const familyNames[] = {"Lee", "Brown", "Okafor", "Park", "Stone", "Haddad", "Müller", "Sato", "Costa"};

QByteArray phone(QRandomGenerator& random)
{
    return QByteArray("+1 (555) ") + QByteArray::number(100 + random.bounded(900)) + '-'
           + QByteArray::number(1000 + random.bounded(9000));
}

// The forms address books export: Apple's vCard 3.0 with item labels, vCard 4.0, Google's yearless dates,
// old quoted-printable vCard 2.1, company cards, and a share of cards without a birthday.
QByteArray card(int index, QRandomGenerator& random)
{
    // The UID comes from QUuid and not from the seeded generator, so UIDs differ between runs
    // while dates and phones repeat. Days stop at 28 so that every month/day pair is a real date.
    // Year, month and day are drawn even when hasBirthday is false, which keeps the draws per card
    // fixed. About 7 cards in 10 get hasBirthday, but company cards never write one.
    const QByteArray given = givenNames[index % 10];
    const QByteArray family = familyNames[(index / 10) % 9];
    const QByteArray uid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    const QByteArray year = QByteArray::number(1940 + random.bounded(70));
    const QByteArray month = QByteArray::number(1 + random.bounded(12)).rightJustified(2, '0');
    const QByteArray day = QByteArray::number(1 + random.bounded(28)).rightJustified(2, '0');
    const bool hasBirthday = random.bounded(10) < 7;
    QByteArray out;
    // index % 5 cycles through the five forms, so each makes up a fifth of the cards.
    switch (index % 5) {
    case 0:
        // CRLF line endings, with grouped item TEL lines that carry a label line.
        out = "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Apple Inc.//macOS 14.0//EN\r\nN:" + family + ";" + given
              + ";;;\r\nFN:" + given + " " + family + "\r\nitem1.TEL;type=CELL;type=VOICE;type=pref:" + phone(random)
              + "\r\nitem2.TEL:" + phone(random) + "\r\nitem2.X-ABLabel:_$!<Other>!$_\r\nEMAIL;type=INTERNET;type=HOME:"
              + given.toLower() + "@example.com\r\n";
        // One birthday in four uses the year-omitted form with its placeholder year.
        if (hasBirthday)
            out += random.bounded(4) == 0 ? "BDAY;X-APPLE-OMIT-YEAR=1604:1604-" + month + "-" + day + "\r\n"
                                          : "BDAY;value=date:" + year + "-" + month + "-" + day + "\r\n";
        // The NOTE value is folded: the line after the break starts with whitespace, which vCard
        // treats as a continuation.
        out += "item3.X-ABDATE;type=pref:2010-06-12\r\nitem3.X-ABLabel:_$!<Anniversary>!$_\r\n"
               "NOTE:A longer note that an address book keeps about this person\\, written over several lines so\r\n"
               "  that it folds.\r\nUID:" + uid + "\r\nX-ABUID:" + uid + ":ABPerson\r\nEND:VCARD\r\n";
        break;
    case 1:
        // This form uses LF-only line endings and a basic YYYYMMDD birthday.
        out = "BEGIN:VCARD\nVERSION:4.0\nUID:urn:uuid:" + uid + "\nN:" + family + ";" + given + ";;;\nFN:" + given + " "
              + family + "\nNICKNAME:" + given.left(2) + "\nTEL;TYPE=\"cell,voice\";VALUE=uri:tel:" + phone(random)
              + "\nTEL;TYPE=work:" + phone(random) + "\n";
        if (hasBirthday)
            out += "BDAY:" + year + month + day + "\n";
        out += "ANNIVERSARY:20050820\nEND:VCARD\n";
        break;
    case 2:
        // The birthday has no year, written as --MM-DD.
        out = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + given + " " + family + "\r\nN:" + family + ";" + given
              + ";;;\r\nTEL;TYPE=CELL:" + phone(random) + "\r\nEMAIL;TYPE=INTERNET:" + given.toLower()
              + "@gmail.example\r\n";
        if (hasBirthday)
            out += "BDAY:--" + month + "-" + day + "\r\n";
        out += "UID:" + uid + "\r\nEND:VCARD\r\n";
        break;
    case 3:
        // A fixed quoted-printable name with a soft line break in FN. Every card of this form has
        // the same name whatever its index.
        out = "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen;;;\r\n"
              "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=BCrgen M=C3=BC=\r\nller\r\nTEL;CELL;VOICE:"
              + phone(random) + "\r\nTEL;HOME:" + phone(random) + "\r\n";
        if (hasBirthday)
            out += "BDAY:" + year + month + day + "\r\n";
        out += "UID:" + uid + "\r\nEND:VCARD\r\n";
        break;
    default:
        // The company form has an empty N and never a birthday.
        out = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:" + family + " & Co\r\nORG:" + family
              + " & Co;Sales\r\nTEL;type=MAIN:" + phone(random) + "\r\nTEL;type=WORK;type=FAX:" + phone(random)
              + "\r\nX-ABShowAs:COMPANY\r\nUID:" + uid + "\r\nEND:VCARD\r\n";
        break;
    }
    return out;
}

// The fixed seed repeats phones and dates between runs, while file names come from fresh UUIDs.
// Indexes with i % 10 from 0 to 6 go to the second account, 7–8 to the first and 9 to the third, a
// 70/20/10 split. It returns false on the first folder or file that cannot be made.
bool writeAddressBook(const QString& root)
{
    QRandomGenerator random(42);
    const QStringList accounts = {"local", "icloud", "exchange"};
    for (const QString& account : accounts) {
        if (!QDir().mkpath(root + '/' + account))
            return false;
    }
    for (int i = 0; i < cardCount; ++i) {
        // Most people live in the synced account, as they usually do.
        const QString& account = accounts.at(i % 10 < 7 ? 1 : (i % 10 < 9 ? 0 : 2));
        QFile file(root + '/' + account + '/' + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".vcf");
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(card(i, random));
    }
    return true;
}

double milliseconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// It works on its own copy. With 15 values it returns the one at index 7.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Every card file, opened, read whole and closed on this thread: the least any reader has to do.
qint64 readEveryFile(const QString& root)
{
    // One 64 KiB buffer serves every file. Plain POSIX calls keep any Qt file handling out of this
    // baseline. A file that does not open is skipped, and the read loop stops at end of file (0)
    // or at an error (−1).
    qint64 bytes = 0;
    std::vector<char> buffer(64 * 1024);
    for (const QString& account : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QString& name : QDir(root + '/' + account).entryList({"*.vcf"}, QDir::Files)) {
            const int fd = ::open(QFile::encodeName(root + '/' + account + '/' + name).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;)
                bytes += got;
            ::close(fd);
        }
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A non-numeric argument converts to 0 and is raised to 1.
    if (argc > 1)
        cardCount = std::max(1, QByteArray(argv[1]).toInt());
    const QByteArray count = QByteArray::number(cardCount);
    QTemporaryDir dir;
    const QString root = dir.path() + "/contacts";
    if (!dir.isValid() || !writeAddressBook(root)) {
        std::fprintf(stderr, "cannot write the address book\n");
        return 1;
    }
    PrivacyConsents consents(dir.path() + "/privacy.json");
    consents.setContactsStatus(ContactsAuthorization::authorized);
    ContactsService service(root, consents);

    // This is timed before the service reads any file, so the ratio compares the service's first
    // pass with the plain cost of the same files.
    QElapsedTimer timer;
    timer.start();
    const qint64 bytes = readEveryFile(root);
    const double raw = milliseconds(timer);

    timer.restart();
    qsizetype read = service.fetchAll(std::nullopt).size();
    const double first = milliseconds(timer);

    std::vector<double> warm;
    // read keeps the smallest count seen across the 15 warm reads, so a short read in any run
    // fails the final check.
    for (int run = 0; run < 15; ++run) {
        timer.restart();
        read = std::min(read, service.fetchAll(std::nullopt).size());
        warm.push_back(milliseconds(timer));
    }

    // One card edited from outside (a new given name), timed until a read has it.
    std::vector<double> edited;
    const QString account = root + "/icloud/";
    const QStringList names = QDir(account).entryList({"*.vcf"}, QDir::Files);
    // pick carries over between runs, so each run edits another file: with 70,000 files, picks 0,
    // 1, 2 give entries 0, 997 and 1994. Cards without a "\nN:" line, such as the version 2.1 form
    // whose N line carries parameters, are passed over. A CRLF line still matches because "\r\nN:"
    // contains "\nN:".
    for (int run = 0, pick = 0; run < 15; ++run) {
        // A card with a structured name line to add the new given name to.
        QByteArray data;
        QString path;
        qsizetype n = -1;
        while (n < 0) {
            path = account + names.at(pick++ * 997 % names.size());
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return 1;
            data = file.readAll();
            n = data.indexOf("\nN:");
        }
        const QByteArray given = "Edited" + QByteArray::number(run) + "-";
        // The prefix goes after the first ';' of the N line, so "N:Lee;Ann;;;" becomes
        // "N:Lee;Edited3-Ann;;;". The run number keeps each run's prefix unique.
        data.insert(data.indexOf(';', n) + 1, given);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
            return 1;
        file.close();
        // The clock starts only after the rewritten file is closed.
        timer.restart();
        bool seen = false;
        // Reads repeat, up to 1,000 times, until some contact's given name starts with the prefix.
        for (int attempt = 0; attempt < 1000 && !seen; ++attempt) {
            const QList<RawContact> contacts = service.fetchAll(std::nullopt);
            seen = std::any_of(contacts.begin(), contacts.end(),
                               [&given](const RawContact& contact) { return contact.givenName.startsWith(given); });
        }
        if (!seen) {
            std::fprintf(stderr, "the edit was never read\n");
            return 1;
        }
        edited.push_back(milliseconds(timer));
    }

    // The results are printed before the count check, so they appear even when the run then exits
    // with 1. For example, a first read of 1200 ms over a raw read of 400 ms prints 3.00.
    std::printf("contacts_fetch_%s_ms: %.1f\n", count.constData(), median(warm));
    std::printf("contacts_one_edit_%s_ms: %.1f\n", count.constData(), median(edited));
    std::printf("contacts_first_read_%s_ms: %.1f\n", count.constData(), first);
    std::printf("raw_read_%s_ms: %.1f\n", count.constData(), raw);
    std::printf("contacts_first_read_ratio: %.2f\n", first / raw);
    std::fprintf(stderr, "%lld bytes in the files; %d threads\n", static_cast<long long>(bytes), QThread::idealThreadCount());
    // The smallest warm count, or the first read's count if that was smaller, must equal the
    // number of cards written.
    if (read != cardCount) {
        std::fprintf(stderr, "read %lld contacts, expected %d\n", static_cast<long long>(read), cardCount);
        return 1;
    }
    return 0;
}
