// A transfer inside a host dialogue.
#include "HostTransfer.h"

namespace zelsim {

void HostTransfer::StartSend(Line& line, std::string data, const XmodemFaults& faults)
{
    // Only one of sender_ and receiver_ is set at a time, so starting a transfer first drops any
    // ended one of either kind.
    Reset();
    sender_ = std::make_unique<SimXmodemSender>(std::move(data), faults);
    sender_->Start(line);
}

void HostTransfer::StartReceive(Line& line, const XmodemFaults& faults)
{
    Reset();
    receiver_ = std::make_unique<SimXmodemReceiver>(faults);
    receiver_->Start(line);
}

XmodemOutcome HostTransfer::Outcome() const
{
    // With neither set this reports Running, which is why Running also checks that a transfer
    // exists.
    if (sender_)
        return sender_->Outcome();
    if (receiver_)
        return receiver_->Outcome();
    return XmodemOutcome::Running;
}

bool HostTransfer::Running() const
{
    return (sender_ || receiver_) && Outcome() == XmodemOutcome::Running;
}

std::size_t HostTransfer::Feed(Line& line, std::string_view bytes)
{
    std::size_t taken = 0;
    // Running is checked before every byte, so the byte that ends the transfer is the last one
    // taken and the rest are left to the caller; taken counts each byte before it is handed over.
    while (taken < bytes.size() && Running()) {
        const std::string_view one = bytes.substr(taken++, 1);
        if (sender_)
            sender_->OnBytes(line, one);
        else
            receiver_->OnBytes(line, one);
    }
    return taken;
}

void HostTransfer::OnTimer(Line& line)
{
    if (!Running())
        return;
    if (sender_)
        sender_->OnTimer(line);
    else
        receiver_->OnTimer(line);
}

const std::string& HostTransfer::Received() const
{
    static const std::string none;
    return receiver_ ? receiver_->Data() : none;
}

void HostTransfer::Reset()
{
    sender_.reset();
    receiver_.reset();
}

}  // namespace zelsim
