// A Hayes modem and the order host behind it, scripted on a FakeCommPort for
// the tests of the call script: the modem answers "OK" to its checks and the
// dial with its answer line; once connected the host shows "logon id:" (at
// once, only after a carriage return, or never), asks "password:" after the
// logon id and shows "cmd>" after the password and after every later line.
// Each answer can be withheld or changed to test the failure endings. Times
// are on the hooked clock (FakeClock), so waits of minutes take no time.
#pragma once

#include "FakeCommPort.h"

#include <string>

namespace testsupport {

class ScriptedModem {
public:
    // The modem.
    bool answersOk = true;                             // "OK" to ATE0V1 and ATE0
    bool answersSecondCheck = true;                    // "OK" to ATE0 (when answersOk)
    int64_t okDelayMs = 50;
    std::string dialAnswer = "\r\nCONNECT 38400\r\n";  // empty: the modem says nothing
    int64_t dialDelayMs = 2000;
    // The host.
    std::string logonPrompt = "logon id:";  // empty: never shown
    bool promptAfterCR = false;             // shown only after a carriage return
    std::string passwordPrompt = "password:";
    std::string commandPrompt = "cmd>";

    void Attach(FakeCommPort& port)
    {
        port_ = &port;
        port.onOutput = [this](const std::string& bytes) { Take(bytes); };
    }

private:
    enum class State { Command, AwaitLogonId, AwaitPassword, LoggedIn };

    void Answer(const std::string& bytes, int64_t afterMs = 50)
    {
        if (!bytes.empty())
            port_->ArriveIn(afterMs, bytes);
    }

    void Take(const std::string& bytes)
    {
        if (bytes == "ATE0V1\r" || bytes == "ATE0\r") {
            state_ = State::Command;
            shownPrompt_ = false;
            if (answersOk && (bytes == "ATE0V1\r" || answersSecondCheck))
                Answer("\r\nOK\r\n", okDelayMs);
        } else if (state_ == State::Command && bytes.rfind("ATDT", 0) == 0) {
            Answer(dialAnswer, dialDelayMs);
            if (dialAnswer.find("CONNECT") != std::string::npos) {
                state_ = State::AwaitLogonId;
                if (!promptAfterCR && !logonPrompt.empty()) {
                    Answer(logonPrompt, dialDelayMs + 500);
                    shownPrompt_ = true;
                }
            }
        } else if (state_ == State::AwaitLogonId) {
            if (bytes == "\r") {
                if (promptAfterCR && !shownPrompt_ && !logonPrompt.empty()) {
                    Answer("\r\n" + logonPrompt, 100);
                    shownPrompt_ = true;
                }
            } else if (shownPrompt_) {
                state_ = State::AwaitPassword;
                Answer("\r\n" + passwordPrompt, 200);
            }
        } else if (state_ == State::AwaitPassword) {
            state_ = State::LoggedIn;
            Answer("\r\n" + commandPrompt, 200);
        } else if (state_ == State::LoggedIn) {
            Answer("\r\n" + commandPrompt, 200);
        }
    }

    FakeCommPort* port_ = nullptr;
    State state_ = State::Command;
    bool shownPrompt_ = false;
};

}  // namespace testsupport
