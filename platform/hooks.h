// The platform's replaceable services for waiting and reporting: a monotonic
// clock, sleeping, the event pump ("let the window process pending events"),
// the message box and the free-space query. Code that waits or reports goes
// through these, so the window can bind the pump and the message box, and
// tests can swap in a fake clock, a recorder and a disk of any size.
#pragma once

#include "diskspace.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

struct Hooks {
    // Milliseconds on a clock that never goes back and never wraps.
    std::function<int64_t()> monotonicMs;
    // Sleep for the given milliseconds.
    std::function<void(int64_t)> sleepMs;
    // Let the window process its pending events; does nothing until a window binds it.
    std::function<void()> pumpEvents;
    // Show a message box with a style code (0 plain, 16 error, 48 warning, ...),
    // a text and a title; returns the button pressed (1 = OK).
    std::function<int(int style, const std::string& text, const std::string& title)> messageBox;
    // The room on the file system of a host path (diskspace.h); nothing when it cannot be asked.
    std::function<std::optional<DiskSpace>(const std::string& hostPath)> diskSpace;
};

// The hooks in force. Starts with the defaults below.
Hooks& CurrentHooks();
// The defaults: steady clock, nanosleep, no-op pump, message box on standard error, statvfs.
Hooks DefaultHooks();

int64_t MonotonicMs();
void SleepMs(int64_t ms);
// The window's pending events (pumpEvents), then the event sources (eventsources.h).
void DoEvents();
int MessageBox(int style, const std::string& text, const std::string& title);

// The one-line form of a pop-up for standard error: "<title>: <message>", each
// line break (CR LF, CR or LF) becomes one blank, any other control character ".".
// An empty title stands for the program's name.
std::string StderrLineFor(const std::string& text, const std::string& title);

// Puts hooks in force for a scope (tests) and restores the previous ones.
class ScopedHooks {
public:
    explicit ScopedHooks(Hooks replacement);
    ~ScopedHooks();
    ScopedHooks(const ScopedHooks&) = delete;
    ScopedHooks& operator=(const ScopedHooks&) = delete;

private:
    Hooks saved_;
};

}  // namespace platform
