// The xsend and xrecv hosts and their fault options.
#include "XmodemHosts.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zelsim {

namespace {

// A whole number option (a block number, a delay) from `least`; 0 when absent.
int BlockOption(const HostOptions& options, const std::string& key, int least)
{
    // An absent option gives 0 whatever `least` is. For options with least 1, 0 therefore means
    // the fault is off and cannot be given explicitly.
    const auto it = options.find(key);
    if (it == options.end())
        return 0;
    int value = 0;
    const std::string& text = it->second;
    // Text with trailing characters such as "12x" fails the end check, and an out-of-range value
    // sets error. A negative number parses but fails value < least.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < least)
        throw std::invalid_argument("option " + key + "=" + text + " is not a number from " + std::to_string(least));
    return value;
}

// The file an XMODEM host sends or receives.
std::string TransferFile(const HostOptions& options)
{
    const auto it = options.find("file");
    // A missing file option and an empty one are both rejected.
    if (it == options.end() || it->second.empty())
        throw std::invalid_argument("option file=PATH is needed");
    return it->second;
}

std::string TextOption(const HostOptions& options, const std::string& key)
{
    const auto it = options.find(key);
    // An absent option reads as empty, so callers cannot tell it from an empty value.
    return it == options.end() ? std::string() : it->second;
}

XmodemEotFault EotFaultOption(const HostOptions& options)
{
    const auto it = options.find("xfault-eot");
    if (it == options.end())
        return XmodemEotFault::None;
    // Only these exact strings are accepted, and any other value throws.
    if (it->second == "never-ack")
        return XmodemEotFault::NeverAck;
    if (it->second == "nak-first")
        return XmodemEotFault::NakFirst;
    if (it->second == "once")
        return XmodemEotFault::Once;
    throw std::invalid_argument("option xfault-eot=" + it->second + " is not never-ack, nak-first or once");
}

}  // namespace

const std::vector<std::string_view>& XmodemFaultOptions()
{
    static const std::vector<std::string_view> names = {
        "xfault-corrupt", "xfault-repeat", "xfault-wrong-first", "xfault-noise", "xfault-extra", "xfault-extra-after",
        "xfault-silence-after", "xfault-cancel-after", "xfault-lose-ack", "xfault-cancel-length", "xfault-stray-eot",
        "xfault-eot"};
    return names;
}

XmodemFaults ParseXmodemFaults(const HostOptions& options)
{
    XmodemFaults faults;
    faults.corruptBlock = BlockOption(options, "xfault-corrupt", 1);
    faults.repeatBlock = BlockOption(options, "xfault-repeat", 1);
    const std::string wrongFirst = TextOption(options, "xfault-wrong-first");
    // Absent, empty and "no" all leave the fault off.
    if (!wrongFirst.empty() && wrongFirst != "yes" && wrongFirst != "no")
        throw std::invalid_argument("option xfault-wrong-first=" + wrongFirst + " is not yes or no");
    faults.wrongFirstBlockNumber = wrongFirst == "yes";
    faults.noiseBeforeSoh = TextOption(options, "xfault-noise");
    faults.extraAfterBlock = TextOption(options, "xfault-extra");
    faults.extraAfterBlockNumber = BlockOption(options, "xfault-extra-after", 1);
    // xfault-extra and xfault-extra-after must both be given or both be absent. For example,
    // xfault-extra=abc alone throws.
    if (faults.extraAfterBlock.empty() != (faults.extraAfterBlockNumber == 0))
        throw std::invalid_argument("options xfault-extra and xfault-extra-after go together");
    faults.silenceAfterBlock = BlockOption(options, "xfault-silence-after", 1);
    // A separate flag is needed because a cancelAfterBlock of 0 is valid (cancel before the first
    // block) and would otherwise look the same as absent.
    faults.cancel = options.count("xfault-cancel-after") > 0;
    faults.cancelAfterBlock = BlockOption(options, "xfault-cancel-after", 0);
    faults.loseAckOfBlock = BlockOption(options, "xfault-lose-ack", 1);
    // When the option is absent, the XmodemFaults default for cancelLength stays.
    if (options.count("xfault-cancel-length"))
        faults.cancelLength = BlockOption(options, "xfault-cancel-length", 1);
    faults.strayEotAfterBlock = BlockOption(options, "xfault-stray-eot", 1);
    faults.eot = EotFaultOption(options);
    return faults;
}

std::unique_ptr<HostDialogue> MakeXmodemSendHost(const HostOptions& options)
{
    // Options are parsed when the host is made, so a bad value throws here rather than during the
    // call.
    return std::make_unique<XmodemSendHost>(TransferFile(options), ParseXmodemFaults(options));
}

std::unique_ptr<HostDialogue> MakeXmodemReceiveHost(const HostOptions& options)
{
    return std::make_unique<XmodemReceiveHost>(TransferFile(options), ParseXmodemFaults(options),
                                               BlockOption(options, "start-delay", 0));
}

std::vector<std::string_view> XmodemSendHostOptions()
{
    std::vector<std::string_view> names = {"file"};
    // Both calls return the same static vector, so the begin and end iterators belong to one
    // range.
    names.insert(names.end(), XmodemFaultOptions().begin(), XmodemFaultOptions().end());
    return names;
}

std::vector<std::string_view> XmodemReceiveHostOptions()
{
    std::vector<std::string_view> names = XmodemSendHostOptions();
    names.push_back("start-delay");
    return names;
}

void XmodemSendHost::OnConnect(Line& line)
{
    std::ifstream in(path_, std::ios::binary);
    // An unreadable file hangs up the line. No sender is made, so OnBytes and OnTimer then do
    // nothing.
    if (!in) {
        line.HangUp();
        return;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Each connection builds a fresh sender, so every once-only fault can fire again on the next
    // call.
    sender_.emplace(bytes.str(), faults_);
    sender_->Start(line);
}

void XmodemSendHost::OnBytes(Line& line, std::string_view bytes)
{
    if (sender_)
        sender_->OnBytes(line, bytes);
}

void XmodemSendHost::OnTimer(Line& line)
{
    if (sender_)
        sender_->OnTimer(line);
}

void XmodemReceiveHost::OnConnect(Line& line)
{
    // With a start delay, the first timer wake starts the receiver (see OnTimer).
    if (startDelayMs_ > 0) {
        line.WakeAfter(startDelayMs_);
        return;
    }
    started_ = true;
    receiver_.Start(line);
}

// Before the start, what the program sends is not for the receiver.
void XmodemReceiveHost::OnBytes(Line& line, std::string_view bytes)
{
    if (!started_)
        return;
    receiver_.OnBytes(line, bytes);
    SaveWhenDone();
}

void XmodemReceiveHost::OnTimer(Line& line)
{
    if (!started_) {
        started_ = true;
        receiver_.Start(line);
        return;
    }
    receiver_.OnTimer(line);
    SaveWhenDone();
}

void XmodemReceiveHost::SaveWhenDone()
{
    // Only a Done outcome writes the file, and only once. Failed and cancelled transfers leave the
    // path untouched.
    if (saved_ || receiver_.Outcome() != XmodemOutcome::Done)
        return;
    saved_ = true;
    // Writing to a .part file and then renaming means the path only ever receives a completely
    // written file. If the write fails, the function returns before the rename.
    const std::string temporary = path_ + ".part";
    {
        // The inner scope closes the stream, flushing it, before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(receiver_.Data().data(), static_cast<std::streamsize>(receiver_.Data().size()));
        if (!out)
            return;
    }
    std::rename(temporary.c_str(), path_.c_str());
}

}  // namespace zelsim
