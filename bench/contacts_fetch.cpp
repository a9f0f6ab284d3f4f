// Reads an address book of 10,000 cards the way a store refresh does and prints how long a read takes once
// the files have been read before (the usual refresh), after one card changed, and the first read.

#include "platform/PrivacyConsents.h"
#include "store/ContactsService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int cardCount = 10000;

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
    const QByteArray given = givenNames[index % 10];
    const QByteArray family = familyNames[(index / 10) % 9];
    const QByteArray uid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    const QByteArray year = QByteArray::number(1940 + random.bounded(70));
    const QByteArray month = QByteArray::number(1 + random.bounded(12)).rightJustified(2, '0');
    const QByteArray day = QByteArray::number(1 + random.bounded(28)).rightJustified(2, '0');
    const bool hasBirthday = random.bounded(10) < 7;
    QByteArray out;
    switch (index % 5) {
    case 0:
        out = "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Apple Inc.//macOS 14.0//EN\r\nN:" + family + ";" + given
              + ";;;\r\nFN:" + given + " " + family + "\r\nitem1.TEL;type=CELL;type=VOICE;type=pref:" + phone(random)
              + "\r\nitem2.TEL:" + phone(random) + "\r\nitem2.X-ABLabel:_$!<Other>!$_\r\nEMAIL;type=INTERNET;type=HOME:"
              + given.toLower() + "@example.com\r\n";
        if (hasBirthday)
            out += random.bounded(4) == 0 ? "BDAY;X-APPLE-OMIT-YEAR=1604:1604-" + month + "-" + day + "\r\n"
                                          : "BDAY;value=date:" + year + "-" + month + "-" + day + "\r\n";
        out += "item3.X-ABDATE;type=pref:2010-06-12\r\nitem3.X-ABLabel:_$!<Anniversary>!$_\r\n"
               "NOTE:A longer note that an address book keeps about this person\\, written over several lines so\r\n"
               "  that it folds.\r\nUID:" + uid + "\r\nX-ABUID:" + uid + ":ABPerson\r\nEND:VCARD\r\n";
        break;
    case 1:
        out = "BEGIN:VCARD\nVERSION:4.0\nUID:urn:uuid:" + uid + "\nN:" + family + ";" + given + ";;;\nFN:" + given + " "
              + family + "\nNICKNAME:" + given.left(2) + "\nTEL;TYPE=\"cell,voice\";VALUE=uri:tel:" + phone(random)
              + "\nTEL;TYPE=work:" + phone(random) + "\n";
        if (hasBirthday)
            out += "BDAY:" + year + month + day + "\n";
        out += "ANNIVERSARY:20050820\nEND:VCARD\n";
        break;
    case 2:
        out = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + given + " " + family + "\r\nN:" + family + ";" + given
              + ";;;\r\nTEL;TYPE=CELL:" + phone(random) + "\r\nEMAIL;TYPE=INTERNET:" + given.toLower()
              + "@gmail.example\r\n";
        if (hasBirthday)
            out += "BDAY:--" + month + "-" + day + "\r\n";
        out += "UID:" + uid + "\r\nEND:VCARD\r\n";
        break;
    case 3:
        out = "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen;;;\r\n"
              "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=BCrgen M=C3=BC=\r\nller\r\nTEL;CELL;VOICE:"
              + phone(random) + "\r\nTEL;HOME:" + phone(random) + "\r\n";
        if (hasBirthday)
            out += "BDAY:" + year + month + day + "\r\n";
        out += "UID:" + uid + "\r\nEND:VCARD\r\n";
        break;
    default:
        out = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:" + family + " & Co\r\nORG:" + family
              + " & Co;Sales\r\nTEL;type=MAIN:" + phone(random) + "\r\nTEL;type=WORK;type=FAX:" + phone(random)
              + "\r\nX-ABShowAs:COMPANY\r\nUID:" + uid + "\r\nEND:VCARD\r\n";
        break;
    }
    return out;
}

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !writeAddressBook(dir.path() + "/contacts")) {
        std::fprintf(stderr, "cannot write the address book\n");
        return 1;
    }
    PrivacyConsents consents(dir.path() + "/privacy.json");
    consents.setContactsStatus(ContactsAuthorization::authorized);
    ContactsService service(dir.path() + "/contacts", consents);

    QElapsedTimer timer;
    timer.start();
    qsizetype read = service.fetchAll(std::nullopt).size();
    const double cold = milliseconds(timer);

    std::vector<double> warm;
    for (int run = 0; run < 15; ++run) {
        timer.restart();
        read = std::min(read, service.fetchAll(std::nullopt).size());
        warm.push_back(milliseconds(timer));
    }
    std::sort(warm.begin(), warm.end());

    // One card edited from outside: its account is checked file by file, the card read again.
    std::vector<double> edited;
    const QString someCard = QDir(dir.path() + "/contacts/icloud").entryList({"*.vcf"}, QDir::Files).value(0);
    for (int run = 0; run < 15; ++run) {
        QFile file(dir.path() + "/contacts/icloud/" + someCard);
        if (file.open(QIODevice::Append))
            file.write("\r\n");
        file.close();
        timer.restart();
        read = std::min(read, service.fetchAll(std::nullopt).size());
        edited.push_back(milliseconds(timer));
    }
    std::sort(edited.begin(), edited.end());

    std::printf("contacts_fetch_10000_ms: %.1f\n", warm.at(warm.size() / 2));
    std::printf("contacts_fetch_10000_after_one_edit_ms: %.1f\n", edited.at(edited.size() / 2));
    std::printf("contacts_fetch_10000_first_read_ms: %.1f\n", cold);
    if (read != cardCount) {
        std::fprintf(stderr, "read %lld contacts, expected %d\n", static_cast<long long>(read), cardCount);
        return 1;
    }
    return 0;
}
