// The table of host dialogues.
#include "Hosts.h"

#include "BasicHosts.h"
#include "OrderHost.h"
#include "XmodemHosts.h"

#include <algorithm>
#include <charconv>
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

// A whole number option of at least `least`; throws std::invalid_argument.
int64_t NumberOption(const HostOptions& options, const std::string& key, int64_t fallback, int64_t least)
{
    const auto it = options.find(key);
    if (it == options.end())
        return fallback;
    int64_t value = 0;
    const std::string& text = it->second;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < least)
        throw std::invalid_argument("option " + key + "=" + text + " is not a number from " + std::to_string(least));
    return value;
}

std::unique_ptr<HostDialogue> MakeOrder(const HostOptions& options)
{
    using Logon = OrderHostOptions::Logon;
    static const std::map<std::string, Logon> logons = {
        {"delay", Logon::AfterDelay}, {"cr", Logon::AfterReturn}, {"never", Logon::Never}};
    OrderHostOptions order;
    const std::string logon = OptionOr(options, "logon", "delay");
    if (!logons.count(logon))
        throw std::invalid_argument("option logon=" + logon + " is not delay, cr or never");
    order.logon = logons.at(logon);
    order.logonDelayMs = NumberOption(options, "logon-delay", order.logonDelayMs, 0);
    order.logonText = OptionOr(options, "logon-text", order.logonText);
    const std::string password = OptionOr(options, "password-prompt", "yes");
    if (password != "yes" && password != "no")
        throw std::invalid_argument("option password-prompt=" + password + " is not yes or no");
    order.passwordPrompt = password == "yes";
    order.commandPrompts = static_cast<int>(NumberOption(options, "cmd-prompts", -1, -1));
    order.expectedId = OptionOr(options, "id", "");
    order.expectedPassword = OptionOr(options, "password", "");
    return std::make_unique<OrderHost>(std::move(order));
}

// The file an XMODEM host sends or receives, and its faults.
std::string TransferFile(const HostOptions& options)
{
    const std::string path = OptionOr(options, "file", "");
    if (path.empty())
        throw std::invalid_argument("option file=PATH is needed");
    return path;
}

std::unique_ptr<HostDialogue> MakeXmodemSend(const HostOptions& options)
{
    return std::make_unique<XmodemSendHost>(TransferFile(options), ParseXmodemFaults(options));
}

std::unique_ptr<HostDialogue> MakeXmodemReceive(const HostOptions& options)
{
    return std::make_unique<XmodemReceiveHost>(TransferFile(options), ParseXmodemFaults(options));
}

std::vector<std::string_view> TransferOptions()
{
    std::vector<std::string_view> names = {"file"};
    names.insert(names.end(), XmodemFaultOptions().begin(), XmodemFaultOptions().end());
    return names;
}

}  // namespace

const std::vector<HostKind>& HostKinds()
{
    static const std::vector<HostKind> kinds = {
        {"echo", "sends banner=TEXT on connecting, then echoes every byte", {"banner"}, MakeEcho},
        {"silent", "connects, then never answers", {}, MakeSilent},
        {"order", "the order host: logon id:, password:, cmd> after each line, $$logoff hangs up",
         {"logon", "logon-delay", "logon-text", "password-prompt", "cmd-prompts", "id", "password"}, MakeOrder},
        {"xsend", "sends file=PATH by XMODEM (checksum) on the program's NAK; xfault-* options",
         TransferOptions(), MakeXmodemSend},
        {"xrecv", "receives by XMODEM (CRC, asks with C) into file=PATH; xfault-* options",
         TransferOptions(), MakeXmodemReceive},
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
    kind->make(options);  // a bad option value is refused now, not when a call connects
}

std::unique_ptr<HostDialogue> MakeHost(std::string_view name, const HostOptions& options)
{
    CheckHost(name, options);
    return FindHostKind(name)->make(options);
}

}  // namespace zelsim
