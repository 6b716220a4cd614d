// The Qt platform for the run, and silence for Qt's diagnostics.
#include "QtDisplay.h"

#include <QGuiApplication>

#include <cstdlib>
#include <string>

namespace frmZELComms {

namespace {

bool Set(const char* name)
{
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return value && *value;
}

void QuietHandler(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

void ChooseQtPlatform()
{
    std::string platforms;
    // An existing value wins; otherwise Wayland goes first, with xcb after it when DISPLAY is also
    // set. For example, both set gives "wayland;xcb;offscreen".
    if (Set("QT_QPA_PLATFORM"))
        platforms = std::getenv("QT_QPA_PLATFORM");
    else if (Set("WAYLAND_DISPLAY"))
        platforms = Set("DISPLAY") ? "wayland;xcb" : "wayland";
    else if (Set("DISPLAY"))
        platforms = "xcb";
    // "offscreen" is added only once. With nothing set, the result is just "offscreen".
    if (platforms.find("offscreen") == std::string::npos)
        platforms += platforms.empty() ? "offscreen" : ";offscreen";
    ::setenv("QT_QPA_PLATFORM", platforms.c_str(), 1);
}

void SilenceQtDiagnostics() { qInstallMessageHandler(QuietHandler); }

bool OnDisplay() { return QGuiApplication::platformName() != QLatin1String("offscreen"); }

}  // namespace frmZELComms
