// The order host's dialogue.
#include "OrderHost.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace zelsim {

namespace {

// Folds through unsigned char so that bytes above 127 reach std::tolower as valid values; only the
// command word is lowered, so "$$DIR" and "$$dir" both match the table.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Only the key part of a KEY=value word is raised, so "id=" and "ID=" both match the table's keys
// while values stay exact.
std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Splits on runs of blanks and tabs, ignoring them at either end: "  $$dir  ID=a " gives {"$$dir",
// "ID=a"}, and an empty or all-blank line gives no words. The min turns npos for the last word
// into the end of the text.
std::vector<std::string> Blanks(const std::string& text)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
        const std::size_t end = std::min(text.find_first_of(" \t", at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

// The listing of $$DIR: a heading, then one line a batch.
std::string Listing(const std::string& id, const std::string& batch, const std::vector<MailboxFile>& files)
{
    // Each batch line is indented two spaces with the size right-aligned in ten columns, so batch
    // "A1" of 512 bytes gives "  A1        512 BYTES".
    std::string listing = "\r\nDIRECTORY OF ID=" + id + " BATCHID=" + batch;
    for (const MailboxFile& file : files) {
        char size[32];
        std::snprintf(size, sizeof size, " %10ju BYTES", file.size);
        listing += "\r\n  " + file.batch + size;
    }
    return listing;
}

}  // namespace

void OrderHost::OnConnect(Line& line)
{
    // Only AfterDelay arms a timer, with a negative delay clamped to 0. AfterReturn waits for the
    // program's first line, and Never leaves the host silent.
    if (options_.logon == OrderHostOptions::Logon::AfterDelay)
        line.WakeAfter(std::max<int64_t>(options_.logonDelayMs, 0));
}

void OrderHost::OnTimer(Line& line)
{
    // The one timer serves both the transfer and the logon delay, and a running transfer takes it
    // first.
    if (transfer_.Running()) {
        transfer_.OnTimer(line);
        if (!transfer_.Running())
            EndTransfer(line);
        return;
    }
    // Checking the state means a timer that fires after the prompt has gone does nothing.
    if (state_ == State::BeforeLogon && options_.logon == OrderHostOptions::Logon::AfterDelay)
        SendLogonPrompt(line);
}

// While a transfer runs it takes the bytes; the rest are typed lines.
void OrderHost::OnBytes(Line& line, std::string_view bytes)
{
    // Stops at Ended, so bytes after a refusal or "$$logoff" are dropped. Feed reports how many
    // bytes the transfer consumed, and whatever follows the transfer's end goes on into line
    // assembly.
    while (!bytes.empty() && state_ != State::Ended) {
        if (transfer_.Running()) {
            bytes.remove_prefix(transfer_.Feed(line, bytes));
            if (!transfer_.Running())
                EndTransfer(line);
            continue;
        }
        const char c = bytes.front();
        bytes.remove_prefix(1);
        // Take returns a text only once a whole line has been assembled from the bytes fed so far.
        if (std::optional<std::string> text = lines_.Take(c))
            OnLine(line, *text);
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
        // The id is kept unchecked here; it is judged together with the password once the next
        // line arrives.
        id_ = text;
        state_ = State::AwaitPassword;
        if (options_.passwordPrompt)
            line.Send("\r\npassword:");
        break;
    case State::AwaitPassword: {
        // An empty expected value accepts anything, so with both empty every logon succeeds.
        const bool idOk = options_.expectedId.empty() || id_ == options_.expectedId;
        const bool passwordOk = options_.expectedPassword.empty() || text == options_.expectedPassword;
        if (!idOk || !passwordOk) {
            line.Send(kLogonRefusal);
            line.HangUp();
            // Ended makes OnBytes discard anything the program sends after the refusal.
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
    struct CommandRow {
        std::string_view verb;
        std::vector<std::pair<std::string_view, std::string_view>> keys;  // key, the one value taken ("" any)
        void (OrderHost::*run)(Line&, const Params&);
    };
    static const CommandRow kCommands[] = {
        {"$$dir", {{"ID", ""}, {"BATCHID", ""}, {"FLAGS", "!T"}}, &OrderHost::Dir},
        {"$$request", {{"ID", ""}, {"BATCHID", ""}}, &OrderHost::Request},
        {"$$add", {{"ID", ""}, {"BATCHID", ""}, {"XMIT", "Y"}}, &OrderHost::Add},
    };

    const std::vector<std::string> words = Blanks(text);
    // "$$logoff" is matched before the table, so it takes no parameters and any words after it are
    // ignored.
    const std::string verb = words.empty() ? "" : Lower(words[0]);
    if (verb == "$$logoff") {
        line.HangUp();
        state_ = State::Ended;
        return;
    }
    const auto row = std::find_if(std::begin(kCommands), std::end(kCommands),
                                  [&](const CommandRow& r) { return r.verb == verb; });
    if (row == std::end(kCommands)) {
        // An empty line and "setx" get only a fresh prompt; any other unknown command is echoed
        // back, cut to 80 characters.
        if (!verb.empty() && verb != "setx")
            line.Send("\r\nERROR - UNKNOWN COMMAND: " + text.substr(0, 80));
        SendCommandPrompt(line);
        return;
    }
    Params params;
    // Every word after the command must be KEY=value with a key of that command. A repeated key
    // keeps its last value, and "ID=" gives an empty value.
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::size_t equals = words[i].find('=');
        const std::string key = Upper(words[i].substr(0, equals));
        const bool known = std::any_of(row->keys.begin(), row->keys.end(),
                                       [&](const auto& k) { return k.first == key; });
        if (equals == std::string::npos || !known)
            return Refuse(line, "BAD PARAMETER: " + words[i]);
        params[key] = words[i].substr(equals + 1);
    }
    // Every key of the row is required, and fixed values are compared exactly: "flags=!T" passes
    // but "FLAGS=!t" is refused, since only keys are case-folded.
    for (const auto& [key, only] : row->keys) {
        const auto it = params.find(std::string(key));
        if (it == params.end())
            return Refuse(line, "MISSING " + std::string(key) + "=");
        if (!only.empty() && it->second != only)
            return Refuse(line, "BAD PARAMETER: " + std::string(key) + "=" + it->second);
    }
    // The ID must equal the logged-on id exactly. For example, "$$dir id=abc batchid=* flags=!T"
    // runs Dir only if the logon id was "abc" and the mailbox accepts "*".
    if (params.at("ID") != id_)
        return Refuse(line, "ID " + params.at("ID") + " IS NOT LOGGED ON");
    if (!Mailbox::ValidBatch(params.at("BATCHID")))
        return Refuse(line, "BAD BATCHID: " + params.at("BATCHID"));
    (this->*row->run)(line, params);
}

void OrderHost::Refuse(Line& line, const std::string& why)
{
    // Every refusal is one ERROR line of at most 80 characters after the prefix, followed by the
    // usual prompt.
    line.Send("\r\nERROR - " + why.substr(0, 80));
    SendCommandPrompt(line);
}

void OrderHost::Dir(Line& line, const Params& params)
{
    const std::vector<MailboxFile> files = mailbox_.Waiting(params.at("BATCHID"));
    line.Send(files.empty() ? "\r\n" + options_.noFilesText : Listing(id_, params.at("BATCHID"), files));
    SendCommandPrompt(line);
}

// The sender waits for the program's NAK; nothing is said before the first block.
void OrderHost::Request(Line& line, const Params& params)
{
    // The whole batch is read before the transfer starts, so a read failure refuses with nothing
    // sent.
    std::vector<MailboxFile> files = mailbox_.Waiting(params.at("BATCHID"));
    if (files.empty()) {
        line.Send("\r\n" + options_.noFilesText);
        SendCommandPrompt(line);
        return;
    }
    std::string data;
    try {
        data = mailbox_.Read(files);
    } catch (const std::runtime_error&) {
        return Refuse(line, "BATCH " + params.at("BATCHID") + " CANNOT BE READ");
    }
    // download_ is kept so that EndTransfer knows which files to mark delivered. Clearing lines_
    // stops a half-typed line from joining the text typed after the transfer.
    download_ = std::move(files);
    lines_.Clear();
    transfer_.StartSend(line, std::move(data), NextTransferFaults("order|" + options_.mailbox, options_.faults));
}

// The receiver asks for the file with "C" at once.
void OrderHost::Add(Line& line, const Params& params)
{
    // With no mailbox folder, or for "*", nothing can be stored, so the upload is refused before
    // any transfer starts.
    if (options_.mailbox.empty() || params.at("BATCHID") == "*")
        return Refuse(line, "CANNOT ADD TO BATCHID=" + params.at("BATCHID"));
    upload_ = params.at("BATCHID");
    // Clearing download_ is what makes EndTransfer treat this transfer as an upload.
    download_.clear();
    lines_.Clear();
    transfer_.StartReceive(line, NextTransferFaults("order|" + options_.mailbox, options_.faults));
}

// A download delivered whole is marked delivered (once=yes); an upload
// received whole is stored. A failed or cancelled transfer leaves the
// mailbox as it was. Then the dialogue goes on: the prompt comes at once,
// except after a failed transfer (the host's side gave up or fell silent),
// when the host says nothing until the program's next line.
void OrderHost::EndTransfer(Line& line)
{
    const XmodemOutcome outcome = transfer_.Outcome();
    const bool done = outcome == XmodemOutcome::Done;
    line.WakeAfter(-1);
    try {
        // Whether a download or an upload just ended is told by download_ being empty; a mailbox
        // error is reported on the line, and the dialogue still goes on.
        if (done && !download_.empty() && options_.once)
            mailbox_.MarkDelivered(download_);
        if (done && download_.empty())
            mailbox_.Store(upload_, transfer_.Received());
    } catch (const std::runtime_error& e) {
        line.Send("\r\nERROR - MAILBOX: " + std::string(e.what()).substr(0, 80));
    }
    // Everything is cleared so that the next $$REQUEST or $$ADD starts from a clean transfer and
    // no leftover batch.
    transfer_.Reset();
    download_.clear();
    upload_.clear();
    if (outcome != XmodemOutcome::Failed)
        SendCommandPrompt(line);
}

void OrderHost::SendLogonPrompt(Line& line)
{
    state_ = State::AwaitId;
    line.Send("\r\n" + options_.logonText);
}

void OrderHost::SendCommandPrompt(Line& line)
{
    // With commandPrompts = 2, the third and later prompts are skipped; with 0 there is never a
    // prompt, and any negative value means no limit.
    if (options_.commandPrompts >= 0 && promptsSent_ >= options_.commandPrompts)
        return;
    ++promptsSent_;
    line.Send("\r\ncmd>");
}

}  // namespace zelsim
