// The order host's command level as the transactions use it: every line is
// answered by the prompt "cmd>", with whatever the command printed (a
// directory listing, a message) before it. A prompt that does not come ends
// the transaction: it reports, hangs up and gives result 1.
#pragma once

#include "Form.h"

#include <cstdint>
#include <string>

namespace frmZELComms {

// The result of a transaction whose "cmd>" did not come.
constexpr int32_t kPromptNotReceived = 1;

// txtCommand's text, repainted at once.
void ShowCommand(Form& form, const std::string& text);

// Sends the line as it is (it carries its own carriage return), traced in txtDetail.
void SendCommand(Form& form, const std::string& line);

// Waits up to `count` cycles for "cmd>", counting down in txtStatus; true
// when it came. `received` is left holding everything that arrived.
bool AwaitPrompt(Form& form, std::string& received, int16_t count);

// The missing prompt: reports "Command Prompt not Received: " + what came
// instead, closes the port, clears txtStatus and txtCommand. Returns
// kPromptNotReceived.
int32_t PromptNotReceived(Form& form, const std::string& received);

}  // namespace frmZELComms
