// The table of host dialogues.
#include "Hosts.h"

#include "BasicHosts.h"

#include <algorithm>
#include <stdexcept>

namespace zelsim {

namespace {

std::string OptionOr(const HostOptions& options, const std::string& key, std::string fallback)
{
    const auto it = options.find(key);
    return it == options.end() ? fallback : it->second;
}

std::unique_ptr<HostDialogue> MakeEcho(const HostOptions& options)
{
    return std::make_unique<EchoHost>(OptionOr(options, "banner", ""));
}

std::unique_ptr<HostDialogue> MakeSilent(const HostOptions&)
{
    return std::make_unique<SilentHost>();
}

}  // namespace

const std::vector<HostKind>& HostKinds()
{
    static const std::vector<HostKind> kinds = {
        {"echo", "sends banner=TEXT on connecting, then echoes every byte", {"banner"}, MakeEcho},
        {"silent", "connects, then never answers", {}, MakeSilent},
    };
    return kinds;
}

const HostKind* FindHostKind(std::string_view name)
{
    for (const HostKind& kind : HostKinds()) {
        if (kind.name == name)
            return &kind;
    }
    return nullptr;
}

void CheckHost(std::string_view name, const HostOptions& options)
{
    const HostKind* kind = FindHostKind(name);
    if (!kind)
        throw std::invalid_argument("unknown host '" + std::string(name) + "'");
    for (const auto& [key, value] : options) {
        if (std::find(kind->options.begin(), kind->options.end(), key) == kind->options.end())
            throw std::invalid_argument("host '" + std::string(name) + "' takes no option '" + key + "'");
    }
}

std::unique_ptr<HostDialogue> MakeHost(std::string_view name, const HostOptions& options)
{
    CheckHost(name, options);
    return FindHostKind(name)->make(options);
}

}  // namespace zelsim
