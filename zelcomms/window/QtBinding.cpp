// Qt's event processing and modal message box behind the platform's hooks.
#include "QtBinding.h"

#include "CallReport.h"
#include "QtTextBox.h"
#include "Transcript.h"
#include "program.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <array>
#include <cstdio>
#include <vector>

namespace frmZELComms {

namespace {

// Pairs a Qt standard button with the numeric code the message box hands back when that button is
// pressed.
struct Button {
    QMessageBox::StandardButton qt;
    int code;  // what the message box returns for it
};

// The button sets of the style code's lowest three bits.
const std::array<std::vector<Button>, 6> kButtonSets{{
    {{QMessageBox::Ok, 1}},
    {{QMessageBox::Ok, 1}, {QMessageBox::Cancel, 2}},
    {{QMessageBox::Abort, 3}, {QMessageBox::Retry, 4}, {QMessageBox::Ignore, 5}},
    {{QMessageBox::Yes, 6}, {QMessageBox::No, 7}, {QMessageBox::Cancel, 2}},
    {{QMessageBox::Yes, 6}, {QMessageBox::No, 7}},
    {{QMessageBox::Retry, 4}, {QMessageBox::Cancel, 2}},
}};

QMessageBox::Icon IconFor(int style)
{
    // The icon comes from bits 4 to 6. For example, style 0x34 masks to 0x30 (48) and gives
    // Warning; 0, 80, 96 and 112 give no icon.
    switch (style & 0x70) {
    case 16: return QMessageBox::Critical;
    case 32: return QMessageBox::Question;
    case 48: return QMessageBox::Warning;
    case 64: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

}  // namespace

int ShowMessageBox(int style, const std::string& text, const std::string& title)
{
    // The lowest three bits give 0 to 7, but only six sets exist. So 6 and 7 fall back to set 0,
    // which is OK alone.
    const size_t set = static_cast<size_t>(style & 7);
    const std::vector<Button>& buttons = kButtonSets[set < kButtonSets.size() ? set : 0];
    QMessageBox box(IconFor(style), DisplayText(title.empty() ? platform::ProgramName() : title),
                    DisplayLines(text));
    for (const Button& b : buttons)
        box.addButton(b.qt);
    // Bits 8 and 9 pick the default button. For example, style 0x104 gives index 1 in the Yes/No
    // set, which is No. An index past the set's end falls back to the first button.
    const size_t defaultIndex = static_cast<size_t>((style & 0x300) >> 8);
    box.setDefaultButton(buttons[defaultIndex < buttons.size() ? defaultIndex : 0].qt);
    // exec returns the pressed standard button's value, which is matched against the set. When
    // nothing matches, the first button's code is returned.
    const int pressed = box.exec();
    for (const Button& b : buttons)
        if (pressed == b.qt)
            return b.code;
    return buttons.front().code;  // closed without a button
}

int MessageToStderr(int /*style*/, const std::string& text, const std::string& title)
{
    SayOnStandardError(platform::StderrLineFor(text, title));
    // Nobody answers here, so callers always get 1, OK's code, whatever buttons the style asked
    // for.
    return 1;
}

platform::Hooks QtHooks(std::function<bool()> popUpsShown)
{
    platform::Hooks h;
    h.pumpEvents = [] { QCoreApplication::processEvents(); };
    // The moved-in predicate is asked afresh at each pop-up, so a run that starts ending sends the
    // next pop-up to standard error.
    h.messageBox = [shown = std::move(popUpsShown)](int style, const std::string& text, const std::string& title) {
        if (!shown())
            return MessageToStderr(style, text, title);
        // The transcript gets the pop-up's line before the modal box blocks for an answer.
        modZELComms::Transcript::Line("Pop-up: " + platform::StderrLineFor(text, title));
        return ShowMessageBox(style, text, title);
    };
    return h;
}

}  // namespace frmZELComms
