// Choosing where the window goes before Qt starts: on the display when there
// is one, else off-screen, and Qt's own diagnostics silenced so that the
// program writes nothing but its own lines.
#pragma once

namespace frmZELComms {

// Sets QT_QPA_PLATFORM: "offscreen" when neither DISPLAY nor WAYLAND_DISPLAY
// is set; otherwise the display's platform with "offscreen" to fall back on
// when the display cannot be opened. A value already set is kept, with the
// same fall-back added.
void ChooseQtPlatform();

// Routes Qt's warnings and messages nowhere.
void SilenceQtDiagnostics();

// After the application has started: whether the window is on a display.
bool OnDisplay();

}  // namespace frmZELComms
