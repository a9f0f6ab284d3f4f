#pragma once

// A copy of the birthdays kept elsewhere (the calendar mirror) that the store tells when its schedule
// changed; the store restarts it after a short debounce while it is on.
class BirthdayMirror {
public:
    virtual ~BirthdayMirror() = default;
    virtual bool mirrorsBirthdays() const = 0;
    virtual void sync() = 0;
};
