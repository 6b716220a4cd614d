// The window frmZELComms as the call script, the Start button and the
// start-up procedure see it: its three text boxes, its caption, the Start
// button's caption, its height and its closing. The Qt window implements it
// (window/frmZELComms.h); tests implement it with recording boxes. Nothing
// here knows Qt.
#pragma once

#include "Boxes.h"

#include <string>

namespace frmZELComms {

// What the Start presses of this run came to; the exit status is read from it.
struct PressRecord {
    bool pressed = false;         // Start was pressed (by the user or by "/U")
    bool completed = false;       // the last press ended with a try that returned 0
    bool fileLeftBehind = false;  // a file of the last press was left where it stood (see NoteFileLeftBehind)
    bool tryFailureTold = false;  // the current try's failure has been reported (CallReport.h)
    int tries = 0;                // tries started by the last press
    std::string done;             // what the completing try did, for the run's summary ("sent C:\...")
    std::string lastReason;       // the last reason reported for a failure, on one line
};

class Form {
public:
    virtual ~Form() = default;

    // The command box: the current step of the call.
    virtual Boxes::TextBox& txtCommand() = 0;
    // The status box: outcomes and the countdown of waits and transfers.
    virtual Boxes::TextBox& txtStatus() = 0;
    // The detail box: the trace of the line; cleared at each try, else only appended to.
    virtual Boxes::TextBox& txtDetail() = 0;

    virtual std::string Caption() const = 0;
    virtual void SetCaption(const std::string& caption) = 0;

    // The Start/Abort button's caption; setting it repaints the button at once.
    virtual std::string DialCaption() const = 0;
    virtual void SetDialCaption(const std::string& caption) = 0;

    // Sets the window's outer height (title bar and border included).
    virtual void SetOuterHeightTwips(int twips) = 0;

    // Closes (unloads) the window. While a call runs the window only hides;
    // it is unloaded once the call has unwound.
    virtual void Close() = 0;
    // True once the window was closed, or the program told to end, while a
    // call ran: the call is being aborted, and no further try and no further
    // start-up step runs.
    virtual bool Ending() const = 0;

    // The presses of this run.
    PressRecord press;
    // A job notes here that a file it received was left where it stood, not
    // converted, split or unpacked. The run then ends with a failure status.
    void NoteFileLeftBehind() { press.fileLeftBehind = true; }
};

}  // namespace frmZELComms
