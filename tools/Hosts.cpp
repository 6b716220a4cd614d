// The table of host dialogues.
#include "Hosts.h"

#include "BasicHosts.h"
#include "HostOptionValues.h"
#include "HostfileHost.h"
#include "OrderHost.h"
#include "TransferFaults.h"
#include "XmodemHosts.h"

#include <algorithm>
#include <stdexcept>

namespace zelsim {

namespace {

std::unique_ptr<HostDialogue> MakeEcho(const HostOptions& options)
{
    // With no banner option the echo host gets an empty banner.
    return std::make_unique<EchoHost>(OptionOr(options, "banner", ""));
}

std::unique_ptr<HostDialogue> MakeSilent(const HostOptions&)
{
    return std::make_unique<SilentHost>();
}

std::unique_ptr<HostDialogue> MakeOrder(const HostOptions& options)
{
    using Logon = OrderHostOptions::Logon;
    // The words the logon option takes and the order host's modes for them; any other word is
    // refused with the list.
    static const std::map<std::string, Logon> logons = {
        {"delay", Logon::AfterDelay}, {"cr", Logon::AfterReturn}, {"never", Logon::Never}};
    OrderHostOptions order;
    const std::string logon = OptionOr(options, "logon", "delay");
    if (!logons.count(logon))
        throw std::invalid_argument("option logon=" + logon + " is not delay, cr or never");
    order.logon = logons.at(logon);
    // A number option below its least value throws; logon-delay must be 0 or more, while
    // cmd-prompts takes -1 both as its least and as its default.
    order.logonDelayMs = NumberOption(options, "logon-delay", order.logonDelayMs, 0);
    order.logonText = OptionOr(options, "logon-text", order.logonText);
    // password-prompt defaults to yes and once to no; each accepts only the words yes or no.
    order.passwordPrompt = YesNoOption(options, "password-prompt", true);
    order.commandPrompts = static_cast<int>(NumberOption(options, "cmd-prompts", -1, -1));
    order.expectedId = OptionOr(options, "id", "");
    order.expectedPassword = OptionOr(options, "password", "");
    order.mailbox = OptionOr(options, "mailbox", "");
    order.once = YesNoOption(options, "once", false);
    order.noFilesText = OptionOr(options, "nofiles-text", order.noFilesText);
    // The transfer fault options, accepted through WithFaults in the table below, are read here.
    order.faults = ParseTransferFaults(options);
    return std::make_unique<OrderHost>(std::move(order));
}

std::unique_ptr<HostDialogue> MakeHostfile(const HostOptions& options)
{
    HostfileOptions hostfile;
    hostfile.folder = OptionOr(options, "folder", "");
    hostfile.password = OptionOr(options, "password", "");
    // prompt-delay must be 0 or more; every default comes from HostfileOptions itself.
    hostfile.promptDelayMs = NumberOption(options, "prompt-delay", hostfile.promptDelayMs, 0);
    hostfile.promptText = OptionOr(options, "prompt-text", hostfile.promptText);
    hostfile.faults = ParseTransferFaults(options);
    return std::make_unique<HostfileHost>(std::move(hostfile));
}

// A host's own options followed by the transfer fault options.
std::vector<std::string_view> WithFaults(std::vector<std::string_view> own)
{
    // Appends the transfer fault option names after the host's own, so the order and hostfile rows
    // accept both sets.
    own.insert(own.end(), TransferFaultOptions().begin(), TransferFaultOptions().end());
    return own;
}

}  // namespace

const std::vector<HostKind>& HostKinds()
{
    // Built once on first use; FindHostKind hands out pointers into it, which stay valid for the
    // rest of the run.
    static const std::vector<HostKind> kinds = {
        {"echo", "sends banner=TEXT on connecting, then echoes every byte", {"banner"}, MakeEcho},
        {"silent", "connects, then never answers", {}, MakeSilent},
        {"order", "the order host: logon id:, password:, cmd> after each line, $$DIR/$$REQUEST/$$ADD on a "
                  "mailbox folder, $$logoff hangs up",
         WithFaults({"logon", "logon-delay", "logon-text", "password-prompt", "cmd-prompts", "id", "password",
                     "mailbox", "once", "nofiles-text"}),
         MakeOrder},
        {"hostfile", "the hostfile host: Password:, READY, Command? after ETX, XXMODEM name sends folder/name",
         WithFaults({"folder", "password", "prompt-delay", "prompt-text"}), MakeHostfile},
        {"xsend", "sends file=PATH by XMODEM (checksum) on the program's NAK; xfault-* options",
         XmodemSendHostOptions(), MakeXmodemSendHost},
        {"xrecv", "receives by XMODEM (CRC, asks with C after start-delay=MS) into file=PATH; xfault-* options",
         XmodemReceiveHostOptions(), MakeXmodemReceiveHost},
    };
    return kinds;
}

const HostKind* FindHostKind(std::string_view name)
{
    // A linear search by exact name; the first row with that name wins.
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
    // Every option key must appear in the row's list; the first key that does not throws.
    for (const auto& [key, value] : options) {
        if (std::find(kind->options.begin(), kind->options.end(), key) == kind->options.end())
            throw std::invalid_argument("host '" + std::string(name) + "' takes no option '" + key + "'");
    }
    // The host made here is discarded at once.
    kind->make(options);  // a bad option value is refused now, not when a call connects
}

std::unique_ptr<HostDialogue> MakeHost(std::string_view name, const HostOptions& options)
{
    // Checking already makes a host, so make runs twice per call; the second one is returned.
    CheckHost(name, options);
    return FindHostKind(name)->make(options);
}

}  // namespace zelsim
