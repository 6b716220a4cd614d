// The order host: the logon prompts, the command prompt and "$$logoff", with
// options that make it slow, picky or mute so that the program's failure
// endings can be tried.
#pragma once

#include "HostDialogue.h"

#include <cstdint>
#include <string>

namespace zelsim {

struct OrderHostOptions {
    enum class Logon { AfterDelay, AfterReturn, Never };
    Logon logon = Logon::AfterDelay;
    int64_t logonDelayMs = 500;
    std::string logonText = "logon id:";  // another letter case tries the exact match
    bool passwordPrompt = true;           // false: "password:" is never sent
    int commandPrompts = -1;              // "cmd>" answers before falling mute; -1 = always
    std::string expectedId;               // empty: any logon id is taken
    std::string expectedPassword;         // empty: any password is taken
};

// Sent, before hanging up, to a logon id or password that does not match.
inline constexpr std::string_view kLogonRefusal = "\r\nINVALID LOGON - ACCESS DENIED\r\n";

class OrderHost : public HostDialogue {
public:
    explicit OrderHost(OrderHostOptions options) : options_(std::move(options)) {}
    void OnConnect(Line& line) override;
    void OnBytes(Line& line, std::string_view bytes) override;
    void OnTimer(Line& line) override;

private:
    enum class State { BeforeLogon, AwaitId, AwaitPassword, Commands, Ended };

    void OnLine(Line& line, const std::string& text);
    void OnCommand(Line& line, const std::string& text);
    void SendLogonPrompt(Line& line);
    void SendCommandPrompt(Line& line);

    OrderHostOptions options_;
    State state_ = State::BeforeLogon;
    std::string pending_;      // the line being typed
    bool afterCr_ = false;     // an LF right after a CR ends nothing more
    std::string id_;
    int promptsSent_ = 0;
};

}  // namespace zelsim
