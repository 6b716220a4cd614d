// What the XMODEM tests share: the line fixture (fake clock, scripted port as
// ActiveComm, status box) over a temporary machine folder with the suite's
// files drive on C:, a recorder for the event log's pop-ups, frame builders,
// and two scripted peers that play the host's side of a transfer.
#pragma once

#include "LineFixture.h"
#include "SuiteSettings.h"
#include "TMisc.h"
#include "TempPrefix.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace xmodemtest {

constexpr char kSoh = 1, kEot = 4, kAck = 6, kNak = 21, kCan = 24;
inline const std::string kNakText(1, kNak);
inline const std::string kAckText(1, kAck);
inline const std::string kEotText(1, kEot);
inline const std::string kCancel(5, kCan);

// `length` bytes of a pattern that runs through every byte value.
inline std::string Pattern(size_t length, int seed = 7)
{
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed)) % 256);
    return bytes;
}

// A checksum block as a sender puts it on the line: SOH, number, complement,
// the data filled up to 128 bytes with 26, the 8-bit sum.
inline std::string ChecksumFrame(int number, std::string data)
{
    data.resize(128, 26);
    int sum = 0;
    for (const char c : data)
        sum += static_cast<unsigned char>(c);
    return std::string(1, kSoh) + static_cast<char>(number) + static_cast<char>(255 - number) + data +
           static_cast<char>(sum % 256);
}

// The frames of a whole file, numbered from 1 and wrapping after 255.
inline std::vector<std::string> ChecksumFrames(const std::string& file)
{
    std::vector<std::string> frames;
    for (size_t at = 0, n = 1; at < file.size(); at += 128, ++n)
        frames.push_back(ChecksumFrame(static_cast<int>(n % 256), file.substr(at, 128)));
    return frames;
}

// Plays the host sending by XMODEM with checksum. Each step of the script is
// a list of bursts; the first step starts on the receiver's first NAK, each
// further step on an ACK. The bursts of a step arrive 150 ms apart, long
// enough for the receiver to read them one by one. As real senders do, a
// NAK after a step that ended with a lone EOT brings that EOT again (unless
// repeatsEot is off: a sender that sends EOT once).
class ScriptedSender {
public:
    using Step = std::vector<std::string>;
    bool repeatsEot = true;

    ScriptedSender(testsupport::FakeCommPort& port, std::vector<Step> script)
        : port_(port), script_(std::move(script))
    {
        port_.onOutput = [this](const std::string& bytes) {
            if ((bytes == kNakText && !started_) || bytes == kAckText) {
                started_ = true;
                Play();
            } else if (bytes == kNakText && repeatsEot && next_ > 0 && script_[next_ - 1].back() == kEotText) {
                port_.ArriveIn(5, kEotText);
            }
        };
    }

    // One step per frame, then a lone EOT.
    static std::vector<Step> FileScript(const std::string& file)
    {
        std::vector<Step> script;
        for (const std::string& frame : ChecksumFrames(file))
            script.push_back({frame});
        script.push_back({kEotText});
        return script;
    }

private:
    void Play()
    {
        if (next_ >= script_.size())
            return;
        int64_t at = 5;
        for (const std::string& burst : script_[next_++]) {
            port_.ArriveIn(at, burst);
            at += 150;
        }
    }

    testsupport::FakeCommPort& port_;
    std::vector<Step> script_;
    size_t next_ = 0;
    bool started_ = false;
};

// Plays the host receiving by XMODEM-CRC: sends "C" when told, keeps every
// frame it is sent and answers each with reply(frame count), ACK unless told
// otherwise (an empty reply is silence); each EOT is answered with
// eotReply(EOT count), ACK unless told otherwise.
class ScriptedReceiver {
public:
    std::vector<std::string> frames;
    int eots = 0;
    std::function<std::string(size_t)> reply = [](size_t) { return kAckText; };
    std::function<std::string(int)> eotReply = [](int) { return kAckText; };

    explicit ScriptedReceiver(testsupport::FakeCommPort& port) : port_(port)
    {
        port_.onOutput = [this](const std::string& bytes) {
            if (bytes.size() == 133 && bytes[0] == kSoh) {
                frames.push_back(bytes);
                const std::string answer = reply(frames.size());
                if (!answer.empty())
                    port_.ArriveIn(5, answer);
            } else if (bytes == kEotText) {
                const std::string answer = eotReply(++eots);
                if (!answer.empty())
                    port_.ArriveIn(5, answer);
            }
        };
    }
    void SendC(int64_t inMs) { port_.ArriveIn(inMs, "C"); }

private:
    testsupport::FakeCommPort& port_;
};

class XmodemFixture : public testsupport::LineFixture {
protected:
    testsupport::TempPrefix prefix;
    std::string c = prefix.DriveC();
    std::string savedDrive = TCommon::Tarq.sFilesDrv;
    std::vector<std::string> popups;  // texts of the event log's message boxes
    std::function<void()> onPopup;    // runs after each pop-up is recorded
    platform::ScopedHooks popupHooks{PopupRecorder()};

    XmodemFixture()
    {
        TCommon::Tarq.sFilesDrv = "C:";
        testsupport::MakeFolders(c + "/IMPORT");
    }
    ~XmodemFixture() override { TCommon::Tarq.sFilesDrv = savedDrive; }

    bool StatusShown(const std::string& text) const
    {
        for (const std::string& s : status.History())
            if (s == text)
                return true;
        return false;
    }

private:
    platform::Hooks PopupRecorder()
    {
        platform::Hooks h;
        h.messageBox = [this](int, const std::string& text, const std::string&) {
            popups.push_back(text);
            if (onPopup)
                onPopup();
            return 1;
        };
        return h;
    }
};

}  // namespace xmodemtest
