// The order host: the logon prompts, the command prompt, the mailbox commands
// ($$DIR, $$REQUEST, $$ADD) and "$$logoff", with options that make it slow,
// picky or mute so that the program's failure endings can be tried.
//
// The mailbox commands take blank-separated KEY=value words after the command
// word (command word and keys in either case, values exact):
//
//   $$DIR ID=<logon id> BATCHID=<batch> FLAGS=!T
//       the batches not yet delivered under that name ("*": all), as a
//       listing, then "cmd>"; none: a line holding the no-files text
//   $$REQUEST ID=<logon id> BATCHID=<batch>
//       sends the batch (all of them, one after the other, for "*") by XMODEM
//       with 128-byte blocks and an 8-bit checksum, then "cmd>"; none: the
//       no-files line and "cmd>"
//   $$ADD ID=<logon id> BATCHID=<batch> XMIT=Y
//       receives a file by XMODEM with CRC-16 into the mailbox, then "cmd>"
//
// After a transfer that failed on the host's side (its sender gave up or fell
// silent) no "cmd>" comes until the program types its next line.
//
// A missing, unknown or wrong KEY=value, an ID other than the one logged on
// or a batch name the mailbox cannot hold is answered with a line starting
// "ERROR - " and "cmd>"; nothing is transferred.
#pragma once

#include "HostDialogue.h"
#include "HostLines.h"
#include "HostTransfer.h"
#include "Mailbox.h"
#include "TransferFaults.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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
    std::string mailbox;                  // the mailbox folder (Mailbox.h); empty: an empty mailbox
    bool once = false;                    // a batch fetched whole is delivered and listed no more
    std::string noFilesText = "Error - No Files Available";  // the line when a batch has no files
    TransferFaultPlan faults;
};

// Sent, before hanging up, to a logon id or password that does not match.
inline constexpr std::string_view kLogonRefusal = "\r\nINVALID LOGON - ACCESS DENIED\r\n";

class OrderHost : public HostDialogue {
public:
    explicit OrderHost(OrderHostOptions options)
        : options_(std::move(options)), mailbox_(options_.mailbox) {}
    void OnConnect(Line& line) override;
    void OnBytes(Line& line, std::string_view bytes) override;
    void OnTimer(Line& line) override;

private:
    enum class State { BeforeLogon, AwaitId, AwaitPassword, Commands, Ended };
    using Params = std::map<std::string, std::string>;  // keys upper-cased

    void OnLine(Line& line, const std::string& text);
    void OnCommand(Line& line, const std::string& text);
    void SendLogonPrompt(Line& line);
    void SendCommandPrompt(Line& line);
    void Refuse(Line& line, const std::string& why);

    void Dir(Line& line, const Params& params);
    void Request(Line& line, const Params& params);
    void Add(Line& line, const Params& params);
    void EndTransfer(Line& line);

    OrderHostOptions options_;
    Mailbox mailbox_;
    State state_ = State::BeforeLogon;
    HostLines lines_;
    std::string id_;
    int promptsSent_ = 0;
    HostTransfer transfer_;
    std::vector<MailboxFile> download_;  // what the running download sends
    std::string upload_;                 // the batch the running upload is for
};

}  // namespace zelsim
