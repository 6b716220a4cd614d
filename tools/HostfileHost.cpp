// The hostfile host's dialogue.
#include "HostfileHost.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace fs = std::filesystem;

namespace zelsim {

namespace {

// The byte the program sends to reach the command prompt, and again to get the prompt back.
constexpr char kEtx = 3;
constexpr std::string_view kRequest = "XXMODEM ";
constexpr std::string_view kCommandPrompt = "\r\nCommand?";

// The contents of a plain file directly in `folder`; nothing for any other name.
std::optional<std::string> ReadFolderFile(const std::string& folder, const std::string& name)
{
    if (folder.empty() || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return std::nullopt;
    const fs::path path = fs::path(folder) / name;
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    if (in.bad())
        return std::nullopt;
    return data;
}

}  // namespace

void HostfileHost::OnConnect(Line& line)
{
    // A negative delay would cancel the wake instead of prompting at once, so it is raised to 0.
    line.WakeAfter(std::max<int64_t>(options_.promptDelayMs, 0));
}

void HostfileHost::OnTimer(Line& line)
{
    // While a transfer runs the timer is its own; if this tick ends it, the host goes back to the
    // command prompt.
    if (transfer_.Running()) {
        transfer_.OnTimer(line);
        if (!transfer_.Running())
            EndTransfer(line);
        return;
    }
    // Only the first wake after connecting prompts; later wakes outside a transfer do nothing.
    if (state_ == State::BeforePrompt) {
        state_ = State::AwaitPassword;
        line.Send("\r\n" + options_.promptText);
    }
}

void HostfileHost::OnBytes(Line& line, std::string_view bytes)
{
    // Each pass either lets a running transfer take what it will or hands one byte to the
    // dialogue, so bytes after a transfer's end come back here; once Ended, the rest of the chunk
    // is dropped.
    while (!bytes.empty() && state_ != State::Ended) {
        if (transfer_.Running()) {
            bytes.remove_prefix(transfer_.Feed(line, bytes));
            if (!transfer_.Running())
                EndTransfer(line);
            continue;
        }
        OnByte(line, bytes.front());
        bytes.remove_prefix(1);
    }
}

void HostfileHost::OnByte(Line& line, char c)
{
    switch (state_) {
    case State::BeforePrompt:
    case State::Ended:
        break;
    case State::AwaitPassword:
        if (const std::optional<std::string> text = lines_.Take(c)) {
            // An empty password option accepts any line; a wrong one hangs up, which takes effect
            // after this callback returns.
            if (!options_.password.empty() && *text != options_.password) {
                line.Send("\r\nINVALID PASSWORD\r\n");
                line.HangUp();
                state_ = State::Ended;
                break;
            }
            state_ = State::AwaitEtx;
            line.Send("\r\nREADY\r\n");
        }
        break;
    case State::AwaitEtx:
        // Bytes before the ETX never reach the line collector; the clear starts the first command
        // line afresh.
        if (c == kEtx) {
            state_ = State::Commands;
            lines_.Clear();
            line.Send(kCommandPrompt);
        }
        break;
    case State::Commands:
        if (c == kEtx) {
            lines_.Clear();
            line.Send(kCommandPrompt);
        } else if (const std::optional<std::string> text = lines_.Take(c)) {
            OnCommand(line, *text);
        }
        break;
    }
}

void HostfileHost::OnCommand(Line& line, const std::string& text)
{
    // The request word is matched exactly, case and trailing space included; an empty line only
    // repeats the prompt.
    if (text.compare(0, kRequest.size(), kRequest) != 0) {
        line.Send(text.empty() ? std::string(kCommandPrompt) : "\r\nUNKNOWN COMMAND" + std::string(kCommandPrompt));
        return;
    }
    const std::string name = text.substr(kRequest.size());
    std::optional<std::string> data = ReadFolderFile(options_.folder, name);
    if (!data) {
        // The name is echoed cut to 80 bytes.
        line.Send("\r\nFILE NOT FOUND: " + name.substr(0, 80) + std::string(kCommandPrompt));
        return;
    }
    // Starts the line collector afresh, so nothing from the request line carries over to the line
    // typed after the transfer.
    lines_.Clear();
    transfer_.StartSend(line, std::move(*data), NextTransferFaults("hostfile|" + options_.folder, options_.faults));
}

// After a failed transfer (the host's side gave up or fell silent) the host
// says nothing until the program's next line or ETX.
void HostfileHost::EndTransfer(Line& line)
{
    // Read before Reset, after which Outcome would report Running.
    const bool failed = transfer_.Outcome() == XmodemOutcome::Failed;
    // Cancels any wake the transfer left pending.
    line.WakeAfter(-1);
    transfer_.Reset();
    // A completed transfer is followed by the prompt at once.
    if (!failed)
        line.Send(kCommandPrompt);
}

}  // namespace zelsim
