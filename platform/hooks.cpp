// Default clock, sleep, event pump and message box, and the switch that replaces them.
#include "hooks.h"

#include "eventsources.h"
#include "program.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace platform {

namespace {

int StderrMessageBox(int /*style*/, const std::string& text, const std::string& title)
{
    // The text and its newline are written with one fwrite and flushed at once. The function
    // always answers 1, as though OK had been pressed.
    const std::string line = StderrLineFor(text, title) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return 1;  // OK
}

}  // namespace

Hooks DefaultHooks()
{
    Hooks h;
    h.monotonicMs = [] {
        // Milliseconds since steady_clock's own epoch. Only the difference between two readings
        // carries meaning.
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
    };
    h.sleepMs = [](int64_t ms) {
        // A zero or negative wait returns at once, without calling sleep_for.
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    h.pumpEvents = [] {};
    h.messageBox = StderrMessageBox;
    h.diskSpace = HostDiskSpace;
    return h;
}

Hooks& CurrentHooks()
{
    // Built from DefaultHooks on the first call. ScopedHooks then changes the fields of this one
    // object in place.
    static Hooks hooks = DefaultHooks();
    return hooks;
}

int64_t MonotonicMs() { return CurrentHooks().monotonicMs(); }
void SleepMs(int64_t ms) { CurrentHooks().sleepMs(ms); }
void DoEvents()
{
    // The window's events are pumped first, then the event sources are polled.
    CurrentHooks().pumpEvents();
    PollEventSources();
}
int MessageBox(int style, const std::string& text, const std::string& title)
{
    return CurrentHooks().messageBox(style, text, title);
}

std::string StderrLineFor(const std::string& text, const std::string& title)
{
    std::string line = (title.empty() ? ProgramName() : title) + ": ";
    // For example, text "a\r\nb\rc\nd\t" with title "T" gives "T: a b c d.". CR LF counts as one
    // break, but LF CR gives two blanks.
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            line += ' ';
        } else if (c < 32 || c == 127) {
            line += '.';
        } else {
            line += static_cast<char>(c);
        }
    }
    return line;
}

// saved_ copies the whole current set before any field changes. A replacement field left empty
// keeps the current function, so a test can replace just the clock.
ScopedHooks::ScopedHooks(Hooks replacement) : saved_(CurrentHooks())
{
    Hooks& current = CurrentHooks();
    if (replacement.monotonicMs) current.monotonicMs = std::move(replacement.monotonicMs);
    if (replacement.sleepMs) current.sleepMs = std::move(replacement.sleepMs);
    if (replacement.pumpEvents) current.pumpEvents = std::move(replacement.pumpEvents);
    if (replacement.messageBox) current.messageBox = std::move(replacement.messageBox);
    if (replacement.diskSpace) current.diskSpace = std::move(replacement.diskSpace);
}

// The whole saved set is restored. Nested ScopedHooks therefore unwind correctly when destroyed in
// reverse order, as local scopes ensure.
ScopedHooks::~ScopedHooks() { CurrentHooks() = std::move(saved_); }

}  // namespace platform
