// The list of event sources that the event pump polls.
#include "eventsources.h"

#include <map>
#include <memory>

namespace platform {

namespace {

struct Sources {
    int nextId = 1;
    std::map<int, std::shared_ptr<std::function<void()>>> polls;
};

Sources& TheSources()
{
    static Sources sources;
    return sources;
}

}  // namespace

int AddEventSource(std::function<void()> poll)
{
    Sources& s = TheSources();
    const int id = s.nextId++;
    s.polls[id] = std::make_shared<std::function<void()>>(std::move(poll));
    return id;
}

void RemoveEventSource(int id) { TheSources().polls.erase(id); }

void PollEventSources()
{
    // A poll may add or remove sources (a handler that closes a port), so walk
    // by id and keep the function alive while it runs.
    Sources& s = TheSources();
    int last = 0;
    for (;;) {
        auto it = s.polls.upper_bound(last);
        if (it == s.polls.end())
            return;
        last = it->first;
        const std::shared_ptr<std::function<void()>> poll = it->second;
        (*poll)();
    }
}

}  // namespace platform
