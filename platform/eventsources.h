// Event sources besides the window's own: the serial control registers here,
// and the event pump (DoEvents) polls every source after the window's events.
// So a source's events reach the program only when it pumps events, on its
// own thread, exactly where the window's events would.
#pragma once

#include <functional>

namespace platform {

// Adds a source; `poll` looks for new events and delivers them. Returns an id
// for RemoveEventSource.
int AddEventSource(std::function<void()> poll);

// Removes a source; safe from inside its own poll.
void RemoveEventSource(int id);

// Polls every source once, in the order they were added. Called by DoEvents.
void PollEventSources();

}  // namespace platform
