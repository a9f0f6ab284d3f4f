/*
 * Drains a non-blocking inotify descriptor in 16 KiB reads until a read returns nothing or fails,
 * passing each packed record to visit.
 */
#include "platform/InotifyEvents.h"

#include <sys/inotify.h>
#include <unistd.h>

void readInotifyEvents(int inotify, const std::function<void(const inotify_event& event)>& visit)
{
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t length = ::read(inotify, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset + ssize_t(sizeof(inotify_event)) <= length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Each record is the fixed header followed by len bytes of name, so the next one
            // starts past both.
            offset += ssize_t(sizeof(inotify_event)) + ssize_t(event->len);
            visit(*event);
        }
    }
}
