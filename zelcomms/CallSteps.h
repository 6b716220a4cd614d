// The steps a call to a host is made of, in the call's error-tolerant mode:
// showing the step in the command box, sending a line, waiting for a prompt,
// dialling, hanging up and the failure ending. The call script (DialZEL.cpp)
// and the hostfile call (DialHostfile.cpp) are both built from these.
#pragma once

#include "Boxes.h"
#include "Form.h"
#include "TolerantSteps.h"
#include "commcontrol.h"

#include <cstdint>
#include <string>

namespace frmZELComms {

// The port every step goes through; a window that never loaded has none,
// which fails the step like a port that refuses.
platform::CommControl& Port();

// The text the status box shows for a dial result; 0 (connected) has none.
std::string DialOutcomeText(int32_t result);

class CallSteps {
public:
    CallSteps(Form& form, Boxes::TextBox* statusBox) : form_(form), status_(statusBox) {}

protected:
    // txtCommand's text, repainted at once.
    void ShowStep(const std::string& text);
    void SetCommand(const std::string& text);
    void SetStatus(const std::string& text);
    // The status box's text; empty when there is no status box.
    std::string StatusText() const;
    // Sends the line as it is (its carriage return included), traced in `trace` if given.
    void Send(const std::string& line, Boxes::TextBox* trace);
    // Waits for `awaited` (left holding everything received); true when it came.
    bool WaitFor(std::string& awaited, int16_t count);
    // Hangs up: closing the port is the only hang-up.
    void ClosePort();
    // The failure ending: reports the message, hangs up, gives the status box
    // `statusText` and clears the command box. Returns false, so that a
    // failing step can end with `return Fail(...)`.
    bool Fail(const std::string& message, const std::string& statusText = "");
    // Shows the step, dials `number` and shows the outcome. A dial that did
    // not connect hangs up, reports its outcome and clears both boxes.
    bool Dial(const std::string& number);

    Form& form_;
    Boxes::TextBox* status_;
    TolerantSteps steps_;
};

}  // namespace frmZELComms
