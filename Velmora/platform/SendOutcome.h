#pragma once

#include <QMetaType>
#include <QString>

// What became of one text handed to Messages, and through it, when a phone is chosen, to the phone.
//
//   handedOver     Messages took it: kept in the Messages database on this computer, or taken by the phone's
//                  daemon, in which case the phone's own report that it sent the text is still to come
//                  (awaitsPhone).
//   notHandedOver  Nothing reached Messages or the phone: it is no attempt at the person. Either this
//                  computer may not send at all (notAllowed: the permission was refused), or the phone can't
//                  take texts now (out of reach, SMS off, not paired, its daemon absent or not answering) and
//                  the text waits for it.
//   failed         Messages, the daemon or the phone said the text did not go.
//   unknown        The text was handed to the daemon but its answer never came, or came too late: it may
//                  have gone out. Only the phone's own record can tell.
struct SendOutcome {
    enum class Kind { handedOver, notHandedOver, failed, unknown };

    Kind kind = Kind::failed;
    // Why it did not go (or may not have): the text to show and to keep in the sent log. Empty when it was
    // handed over.
    QString message;
    // notHandedOver: the permission was refused (rather than the phone being unavailable).
    bool notAllowed = false;
    // handedOver or unknown: the text went to the phone, whose report is the only proof it went out.
    bool throughPhone = false;

    static SendOutcome handedOver(bool throughPhone = false) { return {Kind::handedOver, {}, false, throughPhone}; }
    static SendOutcome waitsForPhone(QString why) { return {Kind::notHandedOver, std::move(why), false, true}; }
    static SendOutcome refused(QString why) { return {Kind::notHandedOver, std::move(why), true, false}; }
    static SendOutcome failure(QString why, bool throughPhone = false)
    {
        return {Kind::failed, std::move(why), false, throughPhone};
    }
    static SendOutcome unanswered(QString why) { return {Kind::unknown, std::move(why), false, true}; }

    bool wasHandedOver() const { return kind == Kind::handedOver; }
    // The phone (rather than this computer's permission) kept the text back.
    bool waitsForPhone() const { return kind == Kind::notHandedOver && !notAllowed; }
    // Counts as one of the day's attempts at the person.
    bool isAttempt() const { return kind != Kind::notHandedOver; }
    // handedOver through the phone: its confirmation is still to come.
    bool awaitsPhone() const { return kind == Kind::handedOver && throughPhone; }

    friend bool operator==(const SendOutcome&, const SendOutcome&) = default;
};

Q_DECLARE_METATYPE(SendOutcome)
