// The two simplest hosts: one that echoes what it is sent (after an optional
// banner), and one that connects and then never says a word.
#pragma once

#include "HostDialogue.h"

#include <string>

namespace zelsim {

// Sends `banner` (if any) on connecting, then sends back every piece it is
// sent, unchanged, as a chunk of its own.
class EchoHost : public HostDialogue {
public:
    explicit EchoHost(std::string banner) : banner_(std::move(banner)) {}
    void OnConnect(Line& line) override;
    void OnBytes(Line& line, std::string_view bytes) override;

private:
    std::string banner_;
};

// Takes everything in and answers nothing: a host that stops answering.
class SilentHost : public HostDialogue {
public:
    void OnBytes(Line& line, std::string_view bytes) override;
};

}  // namespace zelsim
