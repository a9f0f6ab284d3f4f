#pragma once

#include <functional>

struct inotify_event;

// Reads every event waiting on a non-blocking inotify descriptor and hands each to visit, in order.
void readInotifyEvents(int inotify, const std::function<void(const inotify_event& event)>& visit);
