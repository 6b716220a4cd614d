// A scripted serial control for tests of the line code. Bytes are scheduled
// to arrive at times on the hooked clock (platform::MonotonicMs, see
// FakeClock.h) and become readable once the clock reaches them; a responder
// can schedule the answer to each write, like a modem answering commands.
// Every property set is logged ("RThreshold=0"), everything written is kept,
// and any property can be made to fail. A closed port refuses Input, Output,
// InBufferCount and CTSHolding with "Port not open", as the real control does.
#pragma once

#include "commcontrol.h"
#include "error.h"
#include "hooks.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

class FakeCommPort : public platform::CommControl {
public:
    // Script -------------------------------------------------------------
    // Bytes that arrive at `atMs` on the hooked clock.
    void ArriveAt(int64_t atMs, const std::string& bytes) { arrivals_.insert({atMs, bytes}); }
    // Bytes that arrive `afterMs` from now.
    void ArriveIn(int64_t afterMs, const std::string& bytes) { ArriveAt(platform::MonotonicMs() + afterMs, bytes); }
    // Runs after every Output with the bytes written (schedule the answer here).
    std::function<void(const std::string&)> onOutput;
    // Names of members that raise an error ("InBufferCount", "Input", "SetInputLen", ...).
    std::set<std::string> failing;

    // Record --------------------------------------------------------------
    std::string written;                // everything Output was given
    std::vector<std::string> outputs;   // one entry per Output
    std::vector<std::string> sets;      // "Name=value" per property set, in order
    std::vector<std::string> inputs;    // one entry per Input

    // State the test may set directly -------------------------------------
    bool open = true;
    int16_t event = 0;
    bool cts = false;

    // The control ----------------------------------------------------------
    int64_t CommPort() const override { return commPort_; }
    void SetCommPort(int64_t port) override {
        Set("CommPort", std::to_string(port));
        commPort_ = port;
    }
    std::string Settings() const override { return settings_; }
    void SetSettings(const std::string& s) override {
        Set("Settings", s);
        settings_ = s;
    }
    bool DTREnable() const override { return dtr_; }
    void SetDTREnable(bool on) override {
        Set("DTREnable", on ? "1" : "0");
        dtr_ = on;
    }
    bool RTSEnable() const override { return rts_; }
    void SetRTSEnable(bool on) override {
        Set("RTSEnable", on ? "1" : "0");
        rts_ = on;
    }
    int16_t Handshaking() const override { return handshaking_; }
    void SetHandshaking(int16_t mode) override {
        Set("Handshaking", std::to_string(mode));
        handshaking_ = mode;
    }
    int16_t RThreshold() const override { return rThreshold_; }
    void SetRThreshold(int16_t n) override {
        Set("RThreshold", std::to_string(n));
        rThreshold_ = n;
    }
    bool PortOpen() const override { return open; }
    void SetPortOpen(bool on) override {
        Set("PortOpen", on ? "1" : "0");
        open = on;
    }
    int16_t InputMode() const override { return inputMode_; }
    void SetInputMode(int16_t mode) override {
        Set("InputMode", std::to_string(mode));
        inputMode_ = mode;
    }
    int16_t InputLen() const override { return inputLen_; }
    void SetInputLen(int16_t n) override {
        Set("InputLen", std::to_string(n));
        inputLen_ = n;
    }

    int32_t InBufferCount() override
    {
        Check("InBufferCount", true);
        return static_cast<int32_t>(Arrived().size());
    }

    std::string Input() override
    {
        Check("Input", true);
        std::string all = Arrived();
        const size_t take = inputLen_ > 0 ? std::min<size_t>(static_cast<size_t>(inputLen_), all.size()) : all.size();
        Consume(take);
        inputs.push_back(all.substr(0, take));
        return all.substr(0, take);
    }

    void Output(const std::string& bytes) override
    {
        Check("Output", true);
        written += bytes;
        outputs.push_back(bytes);
        if (onOutput)
            onOutput(bytes);
    }

    int16_t CommEvent() const override
    {
        Check("CommEvent", false);
        return event;
    }

    bool CTSHolding() override
    {
        Check("CTSHolding", true);
        return cts;
    }

private:
    void Check(const std::string& name, bool needsOpen) const
    {
        if (failing.count(name))
            throw platform::Error(platform::comIoError, "COM1 (fake): " + name + " failed");
        if (needsOpen && !open)
            throw platform::Error(platform::comPortNotOpen, "COM1: Port not open");
    }

    void Set(const std::string& name, const std::string& value)
    {
        Check("Set" + name, false);
        sets.push_back(name + "=" + value);
    }

    // The bytes whose time has come, oldest first.
    std::string Arrived() const
    {
        std::string bytes;
        const int64_t now = platform::MonotonicMs();
        for (const auto& [at, chunk] : arrivals_)
            if (at <= now)
                bytes += chunk;
        return bytes;
    }

    void Consume(size_t count)
    {
        while (count > 0 && !arrivals_.empty()) {
            auto first = arrivals_.begin();
            const size_t n = std::min(count, first->second.size());
            if (n == first->second.size())
                arrivals_.erase(first);
            else
                first->second.erase(0, n);
            count -= n;
        }
    }

    std::multimap<int64_t, std::string> arrivals_;
    int64_t commPort_ = 1;
    std::string settings_ = "9600,N,8,1";
    bool dtr_ = true;
    bool rts_ = false;
    int16_t handshaking_ = 0;
    int16_t rThreshold_ = 0;
    int16_t inputMode_ = 0;
    int16_t inputLen_ = 0;
};

}  // namespace testsupport
