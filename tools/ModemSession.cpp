// The states of one call: command mode, dialling, online, and back.
#include "ModemSession.h"

#include "Hosts.h"

#include <algorithm>
#include <vector>

namespace zelsim {

namespace {

// One row of the table below, pairing a dial outcome with the result code the modem reports for
// it.
struct AnswerRow {
    DialOutcome outcome;
    ResultCode code;
};

// What the modem answers for each outcome of a dial (a silent number answers nothing).
constexpr AnswerRow kDialAnswers[] = {
    {DialOutcome::Connect, ResultCode::Connect},       {DialOutcome::Busy, ResultCode::Busy},
    {DialOutcome::NoCarrier, ResultCode::NoCarrier},   {DialOutcome::NoDialtone, ResultCode::NoDialtone},
    {DialOutcome::NoAnswer, ResultCode::NoAnswer},
};

ResultCode DialAnswer(DialOutcome outcome)
{
    for (const AnswerRow& row : kDialAnswers) {
        if (row.outcome == outcome)
            return row.code;
    }
    // An outcome with no row in the table answers ERROR.
    return ResultCode::Error;
}

}  // namespace

ModemSession::ModemSession(const SimConfig& config, SessionOutput& output) : config_(config), output_(output) {}

ModemSession::~ModemSession() = default;

void ModemSession::OnBytes(std::string_view bytes)
{
    switch (mode_) {
    case Mode::Command:
        CommandBytes(bytes);
        break;
    case Mode::Dialling:
        // Any byte while dialling abandons the dial with NO CARRIER; the bytes themselves are
        // dropped.
        AbandonDial();  // the rest of the bytes are lost with the dial
        break;
    case Mode::Online:
        OnlineBytes(bytes);
        break;
    // After a silent number every byte is dropped; OnPortClosed returns the session to command
    // mode.
    case Mode::Mute:
        break;
    }
}

void ModemSession::CommandBytes(std::string_view bytes)
{
    std::vector<ModemAction> actions;
    const size_t taken = modem_.Feed(bytes, actions);
    for (ModemAction& action : actions) {
        if (action.kind == ModemAction::Send)
            output_.Send(std::move(action.bytes), false);
        else
            StartDial(action.bytes);
    }
    // Feed stops after a dial line, and the bytes after it go through OnBytes in the new mode:
    // while dialling they abandon the dial, after a silent number they are dropped.
    if (taken < bytes.size())
        OnBytes(bytes.substr(taken));
}

void ModemSession::StartDial(const std::string& number)
{
    // entry_ keeps the address of the phone-book entry LookUpNumber returns; FinishDial and
    // GoOnline read it.
    entry_ = &LookUpNumber(config_, number);
    output_.Note("dial \"" + number + "\": " + std::string(OutcomeName(entry_->outcome)));
    if (entry_->outcome == DialOutcome::Silent) {
        mode_ = Mode::Mute;
        return;
    }
    mode_ = Mode::Dialling;
    // OnTime finishes the dial once delayMs has passed.
    dialDueMs_ = NowMs() + entry_->delayMs;
}

void ModemSession::AbandonDial()
{
    dialDueMs_.reset();
    output_.Note("dial abandoned");
    output_.Send(modem_.Result(ResultCode::NoCarrier), false);
    mode_ = Mode::Command;
}

void ModemSession::FinishDial()
{
    dialDueMs_.reset();
    if (entry_->outcome == DialOutcome::Connect) {
        GoOnline();
        return;
    }
    output_.Send(modem_.Result(DialAnswer(entry_->outcome), entry_->answer), false);
    mode_ = Mode::Command;
}

void ModemSession::GoOnline()
{
    // A rate of 0 still announces a speed, giving CONNECT 38400.
    const int64_t speed = config_.rate > 0 ? config_.rate : 38400;
    const std::string words = entry_->answer.empty() ? "CONNECT " + std::to_string(speed) : entry_->answer;
    // CONNECT goes out before the host is made, so whatever the host sends from OnConnect follows
    // it.
    output_.Send(modem_.Result(ResultCode::Connect, words), false);
    output_.Note("connect: host " + entry_->host);
    mode_ = Mode::Online;
    onlineBytes_ = 0;
    if (entry_->dropAfterMs > 0)
        dropAtMs_ = NowMs() + entry_->dropAfterMs;
    host_ = MakeHost(entry_->host, entry_->hostOptions);
    host_->OnConnect(*this);
    // Applies a hang-up the host asked for during OnConnect.
    AfterHost();
}

size_t ModemSession::OnlineAllowance(size_t size)
{
    // Bytes in both directions count toward the limit, since OnlineBytes and Send share this. With
    // a limit of 100, 90 counted and 20 offered, 10 are allowed, the count reaches 100 and the
    // drop reason is set; AfterHost drops the carrier once the current step ends.
    if (entry_->dropAfterBytes <= 0) {
        onlineBytes_ += static_cast<int64_t>(size);
        return size;
    }
    const auto left = static_cast<size_t>(std::max<int64_t>(0, entry_->dropAfterBytes - onlineBytes_));
    const size_t allowed = std::min(size, left);
    onlineBytes_ += static_cast<int64_t>(allowed);
    if (onlineBytes_ >= entry_->dropAfterBytes && dropReason_.empty())
        dropReason_ = "carrier lost after " + std::to_string(onlineBytes_) + " bytes";
    return allowed;
}

void ModemSession::OnlineBytes(std::string_view bytes)
{
    const size_t allowed = OnlineAllowance(bytes.size());
    if (allowed > 0)
        host_->OnBytes(*this, bytes.substr(0, allowed));
    AfterHost();
}

void ModemSession::AfterHost()
{
    if (mode_ == Mode::Online && !dropReason_.empty())
        LoseCarrier(dropReason_, false);
}

void ModemSession::LoseCarrier(const std::string& why, bool inFlightLost)
{
    // Only a timed drop discards host data still in flight; a drop by byte count keeps what was
    // allowed through.
    if (inFlightLost)
        output_.DiscardHostData();
    output_.Note(why);
    EndHost();
    output_.Send(modem_.Result(ResultCode::NoCarrier), false);
    mode_ = Mode::Command;
}

void ModemSession::EndHost()
{
    // host_ is emptied and the mode set to command before OnHangUp, so a Send or WakeAfter from it
    // is ignored.
    std::unique_ptr<HostDialogue> host = std::move(host_);
    hostWakeMs_.reset();
    dropAtMs_.reset();
    dropReason_.clear();
    mode_ = Mode::Command;
    if (host)
        host->OnHangUp();
}

void ModemSession::OnTime()
{
    const int64_t now = NowMs();
    // In this order, a host that asks in OnConnect to wake at once gets its OnTimer within the
    // same call that connects it.
    if (mode_ == Mode::Dialling && dialDueMs_ && now >= *dialDueMs_)
        FinishDial();
    if (mode_ == Mode::Online && dropAtMs_ && now >= *dropAtMs_)
        LoseCarrier("carrier lost after " + std::to_string(entry_->dropAfterMs) + " ms", true);
    if (mode_ == Mode::Online && hostWakeMs_ && now >= *hostWakeMs_) {
        // Cleared before the call, so the host can ask for a new wake from inside OnTimer.
        hostWakeMs_.reset();
        host_->OnTimer(*this);
        AfterHost();
    }
}

std::optional<int64_t> ModemSession::NextTimeMs() const
{
    std::optional<int64_t> next;
    // The earliest of the three pending times, or none.
    for (const std::optional<int64_t>& at : {dialDueMs_, dropAtMs_, hostWakeMs_}) {
        if (at && (!next || *at < *next))
            next = at;
    }
    return next;
}

void ModemSession::OnPortClosed()
{
    // Unlike a lost carrier, nothing is sent; the modem goes back to factory settings and forgets
    // a half-typed line.
    EndHost();
    dialDueMs_.reset();
    entry_ = nullptr;
    modem_.Reset();
}

void ModemSession::Send(std::string_view bytes)
{
    // Once a drop is pending, the host's output is cut off.
    if (mode_ != Mode::Online || !dropReason_.empty())
        return;
    const size_t allowed = OnlineAllowance(bytes.size());
    if (allowed > 0)
        output_.Send(std::string(bytes.substr(0, allowed)), true);
}

void ModemSession::WakeAfter(int64_t ms)
{
    // A host can set its timer only while online.
    if (mode_ != Mode::Online)
        return;
    if (ms < 0)
        hostWakeMs_.reset();
    else
        hostWakeMs_ = NowMs() + ms;
}

void ModemSession::HangUp()
{
    // Only recorded here; AfterHost ends the call once the host's callback returns.
    if (mode_ == Mode::Online && dropReason_.empty())
        dropReason_ = "host hung up";
}

int64_t ModemSession::NowMs() const
{
    return output_.NowMs();
}

}  // namespace zelsim
