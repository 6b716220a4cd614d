// A Hayes modem and the order host behind it, scripted on a FakeCommPort for
// the tests of the call script and the transactions: the modem answers "OK"
// to its checks and the dial with its answer line; once connected the host
// shows "logon id:" (at once, only after a carriage return, or never), asks
// "password:" after the logon id and shows "cmd>" after the password and
// after every later line. Logged in, it prints its listing before the prompt
// after "$$DIR", sends `file` by XMODEM (checksum blocks, on the receiver's
// NAK) after "$$REQUEST", and receives by XMODEM-CRC (it sends "C") after
// "$$ADD". With `hostfile` the hostfile host answers instead: "Password",
// "READY" for the right password, "Command?" after ETX, and `file` by XMODEM
// after "XXMODEM <name>". Each answer can be withheld or changed to test the
// failure endings. Times are on the hooked clock (FakeClock), so waits of
// minutes take no time.
#pragma once

#include "FakeCommPort.h"

#include <map>
#include <string>
#include <vector>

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
    // The order host's commands, once logged in.
    std::string listing;                         // printed before the prompt after "$$DIR"
    std::map<std::string, std::string> replies;  // a line's whole answer instead ("" for none)
    std::string file;                            // sent after "$$REQUEST" / "XXMODEM"; empty: none
    bool corruptFirstBlock = false;              // its first block with a wrong checksum
    bool acknowledgesEot = true;                 // an upload's EOT is answered with ACK
    std::vector<std::string> commands;           // every line the logged-in host was given
    std::string uploaded;                        // the data of the blocks received after "$$ADD"
    int eots = 0;                                // EOTs received after "$$ADD"
    // The hostfile host instead of the order host.
    bool hostfile = false;
    std::string hostfilePrompt = "Password";  // empty: never shown
    std::string hostfilePassword = "HFPASS";
    std::string readyAnswer = "READY";
    std::string commandQuestion = "Command?";

    void Attach(FakeCommPort& port)
    {
        port_ = &port;
        port.onOutput = [this](const std::string& bytes) { Take(bytes); };
    }
    // The order host with the logon already done, for a transaction on its own.
    void StartLoggedIn() { state_ = State::LoggedIn; }

private:
    enum class State {
        Command, AwaitLogonId, AwaitPassword, LoggedIn,          // the modem and the order host
        Sending, Receiving,                                      // an XMODEM transfer
        HostfilePassword, HostfileReady, HostfileCommand,        // the hostfile host
    };
    static constexpr char kNak = 21, kAck = 6, kEot = 4, kSoh = 1;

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
            if (dialAnswer.find("CONNECT") != std::string::npos && hostfile) {
                state_ = State::HostfilePassword;
                Answer("\r\n" + hostfilePrompt, dialDelayMs + 500);
            } else if (dialAnswer.find("CONNECT") != std::string::npos) {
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
            commands.push_back(bytes);
            Command(bytes);
        } else if (state_ == State::Sending) {
            SendFile(bytes);
        } else if (state_ == State::Receiving) {
            ReceiveBlock(bytes);
        } else {
            Hostfile(bytes);
        }
    }

    void Command(const std::string& line)
    {
        if (const auto reply = replies.find(line); reply != replies.end())
            Answer(reply->second, 200);
        else if (line.rfind("$$DIR ", 0) == 0)
            Answer(listing + "\r\n" + commandPrompt, 200);
        else if (line.rfind("$$REQUEST ", 0) == 0 && !file.empty())
            StartSending(State::LoggedIn);
        else if (line.rfind("$$ADD ", 0) == 0) {
            state_ = State::Receiving;
            Answer("C", 1000);
        } else
            Answer("\r\n" + commandPrompt, 200);
    }

    void Hostfile(const std::string& line)
    {
        if (state_ == State::HostfilePassword && line == hostfilePassword + "\r") {
            state_ = State::HostfileReady;
            Answer("\r\n" + readyAnswer + "\r\n", 200);
        } else if (state_ == State::HostfileReady && line == "\x03") {
            state_ = State::HostfileCommand;
            Answer("\r\n" + commandQuestion + " ", 200);
        } else if (state_ == State::HostfileCommand && line.rfind("XXMODEM ", 0) == 0) {
            commands.push_back(line);
            if (!file.empty())
                StartSending(State::HostfileCommand);
        }
    }

    // XMODEM with checksum, the host sending: a block on each NAK (again on a
    // repeated one), the next on each ACK, then EOT (again on each NAK).
    void StartSending(State after)
    {
        blocks_.clear();
        for (size_t at = 0, n = 1; at < file.size(); at += 128, ++n) {
            std::string data = file.substr(at, 128);
            data.resize(128, 26);
            int sum = 0;
            for (const char c : data)
                sum += static_cast<unsigned char>(c);
            if (corruptFirstBlock && n == 1)
                ++sum;
            blocks_.push_back(std::string(1, kSoh) + static_cast<char>(n % 256) + static_cast<char>(255 - n % 256) +
                              data + static_cast<char>(sum % 256));
        }
        next_ = 0;
        afterTransfer_ = after;
        state_ = State::Sending;
    }

    void SendFile(const std::string& bytes)
    {
        if (bytes == std::string(1, kAck))
            ++next_;
        else if (bytes != std::string(1, kNak))
            return;
        if (next_ < blocks_.size())
            Answer(blocks_[next_], 5);
        else if (next_ == blocks_.size())
            Answer(std::string(1, kEot), 5);
        else
            state_ = afterTransfer_;
    }

    // XMODEM-CRC, the host receiving: every block is taken and acknowledged,
    // and so is EOT, after which the host is at its prompt again.
    void ReceiveBlock(const std::string& bytes)
    {
        if (bytes.size() == 133 && bytes[0] == kSoh) {
            uploaded += bytes.substr(3, 128);
            Answer(std::string(1, kAck), 5);
        } else if (bytes == std::string(1, kEot)) {
            ++eots;
            if (!acknowledgesEot)
                return;
            Answer(std::string(1, kAck), 5);
            state_ = State::LoggedIn;
        }
    }

    FakeCommPort* port_ = nullptr;
    State state_ = State::Command;
    std::vector<std::string> blocks_;
    size_t next_ = 0;
    State afterTransfer_ = State::LoggedIn;
    bool shownPrompt_ = false;
};

}  // namespace testsupport
