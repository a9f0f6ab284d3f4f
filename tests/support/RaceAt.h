#pragma once

#include "platform/FolderHandle.h"

#include <QString>

#include <functional>
#include <memory>

// Another process changing a folder at the worst moment: runs the action once, the first time a call of
// the file module reaches the step for the name (FolderHandle::setRaceHook), on that call's thread.
class RaceAt {
public:
    RaceAt(FolderHandle::Step step, QString name, std::function<void()> action)
    {
        FolderHandle::setRaceHook([step, name, action, done = std::make_shared<bool>(false)](FolderHandle::Step at,
                                                                                              const QString& about) {
            if (at == step && about == name && !*done) {
                *done = true;
                action();
            }
        });
    }
    ~RaceAt() { FolderHandle::setRaceHook({}); }
    RaceAt(const RaceAt&) = delete;
    RaceAt& operator=(const RaceAt&) = delete;
};
