// The order host's dialogue.
#include "OrderHost.h"

#include <algorithm>
#include <cctype>

namespace zelsim {

namespace {

constexpr std::size_t kMaxLine = 1024;

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

void OrderHost::OnConnect(Line& line)
{
    if (options_.logon == OrderHostOptions::Logon::AfterDelay)
        line.WakeAfter(std::max<int64_t>(options_.logonDelayMs, 0));
}

void OrderHost::OnTimer(Line& line)
{
    if (state_ == State::BeforeLogon && options_.logon == OrderHostOptions::Logon::AfterDelay)
        SendLogonPrompt(line);
}

// Lines end with CR, LF or CR LF; an LF straight after a CR belongs to it.
void OrderHost::OnBytes(Line& line, std::string_view bytes)
{
    for (const char c : bytes) {
        if (state_ == State::Ended)
            return;
        if (c == '\n' && afterCr_) {
            afterCr_ = false;
            continue;
        }
        afterCr_ = c == '\r';
        if (c == '\r' || c == '\n') {
            const std::string text = std::move(pending_);
            pending_.clear();
            OnLine(line, text);
        } else if (pending_.size() < kMaxLine) {
            pending_ += c;  // the rest of an overlong line is dropped
        }
    }
}

void OrderHost::OnLine(Line& line, const std::string& text)
{
    switch (state_) {
    case State::BeforeLogon:
        if (options_.logon == OrderHostOptions::Logon::AfterReturn)
            SendLogonPrompt(line);
        break;
    case State::AwaitId:
        // The lone carriage returns of the program's prompt step are no logon id.
        if (text.empty())
            break;
        id_ = text;
        state_ = State::AwaitPassword;
        if (options_.passwordPrompt)
            line.Send("\r\npassword:");
        break;
    case State::AwaitPassword: {
        const bool idOk = options_.expectedId.empty() || id_ == options_.expectedId;
        const bool passwordOk = options_.expectedPassword.empty() || text == options_.expectedPassword;
        if (!idOk || !passwordOk) {
            line.Send(kLogonRefusal);
            line.HangUp();
            state_ = State::Ended;
            break;
        }
        state_ = State::Commands;
        SendCommandPrompt(line);
        break;
    }
    case State::Commands:
        OnCommand(line, text);
        break;
    case State::Ended:
        break;
    }
}

void OrderHost::OnCommand(Line& line, const std::string& text)
{
    const std::string command = Lower(text);
    if (command == "$$logoff") {
        line.HangUp();
        state_ = State::Ended;
        return;
    }
    if (!command.empty() && command != "setx")
        line.Send("\r\nERROR - UNKNOWN COMMAND: " + text.substr(0, 80));
    SendCommandPrompt(line);
}

void OrderHost::SendLogonPrompt(Line& line)
{
    state_ = State::AwaitId;
    line.Send("\r\n" + options_.logonText);
}

void OrderHost::SendCommandPrompt(Line& line)
{
    if (options_.commandPrompts >= 0 && promptsSent_ >= options_.commandPrompts)
        return;
    ++promptsSent_;
    line.Send("\r\ncmd>");
}

}  // namespace zelsim
