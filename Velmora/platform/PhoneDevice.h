#pragma once

#include <QString>

// A device paired with this computer through KDE Connect, as its daemon describes it.
struct PhoneDevice {
    QString id;
    QString name;
    bool reachable = false;
    bool trusted = false;
    // The SMS plugin is switched on for the device (and the device offers it, when it says what it offers).
    bool smsEnabled = false;
    // The SMS plugin is running for the device right now: only then does a text reach the phone.
    bool smsLoaded = false;

    // A text handed over now goes out: paired, in reach and with its SMS plugin running.
    bool canSend() const { return trusted && reachable && smsLoaded; }

    friend bool operator==(const PhoneDevice&, const PhoneDevice&) = default;
};
