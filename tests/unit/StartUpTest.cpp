// The start-up procedure and the Start button without a window toolkit: what
// the command line makes of the window, the unattended press with its four
// tries, "Nothing to do...", the run without a display, and the exit status.
#include "CallSettings.h"
#include "LineFixture.h"
#include "RecordingForm.h"
#include "RunSummary.h"
#include "ScriptedModem.h"
#include "StartUp.h"
#include "SuiteSettings.h"
#include "TempPrefix.h"
#include "Transcript.h"

#include <gtest/gtest.h>

using modZELComms::StartUp;
using testsupport::ReadFile;

namespace {

// The port and clock used below come from LineFixture. Each test gets a temporary prefix, a
// recording form, a scripted modem on the port and recorded message boxes.
class StartUpTest : public testsupport::LineFixture {
protected:
    testsupport::TempPrefix prefix;
    TCommon::SuiteSettings savedTarq = TCommon::Tarq;
    std::vector<std::string> popUps;
    // Message boxes go into popUps. The hooks start from a default-constructed Hooks rather than
    // DefaultHooks().
    platform::ScopedHooks recorder{PopUpRecorder()};
    testsupport::RecordingForm form;
    testsupport::ScriptedModem modem;

    StartUpTest()
    {
        TCommon::Tarq.sFilesDrv = "C:";
        port.open = false;
        // The modem answers whatever the code under test writes to the port, and the port starts
        // closed.
        modem.Attach(port);
    }
    ~StartUpTest() override
    {
        modZELComms::Transcript::End(0);  // begun by a job's start-up
        TCommon::Tarq = savedTarq;
        // The settings and command line are reset to empty rather than to saved values.
        modZELComms::StoreSettings({});
        modZELComms::StoreCommandLine("");
    }

    platform::Hooks PopUpRecorder()
    {
        platform::Hooks h;
        h.messageBox = [this](int style, const std::string& text, const std::string& title) {
            popUps.push_back(std::to_string(style) + "|" + title + "|" + text);
            return 1;
        };
        return h;
    }

    std::string Log() const { return ReadFile(prefix.DriveC() + "/unit_tests_msg.log"); }
};

}  // namespace

TEST_F(StartUpTest, AnAttendedJobShowsItsCaptionsDetailAndFolderAndWaitsForStart)
{
    // This call has a display. The folder, typed in lower case without a trailing backslash, comes
    // back upper case with one.
    const modZELComms::StartUpEnd end = StartUp(form, "/invoice /L /D /IP:c:\\import", true);

    EXPECT_TRUE(end.waitForUser);
    EXPECT_EQ(form.caption, "ZEL Communications v3.0.1: Receive Invoice: Dir Only");
    EXPECT_EQ(form.outerHeightTwips, 6720);
    EXPECT_EQ(form.command.Text(), "C:\\IMPORT\\");
    EXPECT_EQ(form.closes, 0);
    EXPECT_TRUE(port.sets.empty()) << "nothing happens before Start is pressed";
    EXPECT_TRUE(popUps.empty());
    EXPECT_TRUE(testsupport::Exists(prefix.Prefix() + "/log")) << "a run with a job keeps a transcript";
}

TEST_F(StartUpTest, ARunWithoutAJobLogsNothingToDoWithTheCommandLineUnchanged)
{
    struct Case {
        std::string commandLine;
        bool display;
    };
    // With no job, the display makes no difference. Both lines give status 2 and report the
    // command line exactly as given.
    for (const Case& c : {Case{"", true}, Case{"/mp:2 /cn:me", false}}) {
        SCOPED_TRACE(c.commandLine);
        popUps.clear();
        // The per-case counters are reset because the fixture is shared by both cases.
        form.closes = 0;
        const modZELComms::StartUpEnd end = StartUp(form, c.commandLine, c.display);

        EXPECT_FALSE(end.waitForUser);
        EXPECT_EQ(end.exitStatus, 2);
        EXPECT_EQ(popUps, std::vector<std::string>{"0|unit_tests|Nothing to do...{Commandline=" + c.commandLine + "}"});
        EXPECT_EQ(form.closes, 1);
    }
    // In the log, the record follows the time and a TAB, ends in CR LF and holds level 0, the
    // title and the text.
    EXPECT_NE(Log().find("\t0\tunit_tests\tNothing to do...{Commandline=/mp:2 /cn:me}\r\n"), std::string::npos);
    EXPECT_FALSE(testsupport::Exists(prefix.Prefix() + "/log")) << "a run without a job keeps no transcript";
}

TEST_F(StartUpTest, AJobWithoutADisplayOrUnattendedEndsWithStatusThreeBeforeAnyPort)
{
    testing::internal::CaptureStderr();
    // This names a job but has no display and no /U, so it must end before any port setting is
    // made.
    const modZELComms::StartUpEnd end = StartUp(form, "/PO /MP:1 /MN:5551234", false);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(end.waitForUser);
    EXPECT_EQ(end.exitStatus, 3);
    EXPECT_EQ(err, "ZELComms: no display; add /U to run unattended\n");
    EXPECT_TRUE(port.sets.empty());
    EXPECT_EQ(form.closes, 1);
    EXPECT_TRUE(popUps.empty());
}

TEST_F(StartUpTest, AnUnattendedRunWithoutAJobCallsFourTimesThenHasNothingToDo)
{
    // The modem never answers, so each of the four tries fails at its first command.
    modem.answersOk = false;
    testing::internal::CaptureStderr();
    const modZELComms::StartUpEnd end = StartUp(form, "/U /MP:1", false);
    const std::string err = testing::internal::GetCapturedStderr();

    // The dial button reads Abort during the press and Dial after it.
    EXPECT_EQ(form.dialCaptions, (std::vector<std::string>{"Abort", "Dial"}));
    // The try number is appended to the caption without a space, and the plain caption comes back
    // after the last try.
    EXPECT_EQ(form.captions, (std::vector<std::string>{
                                 "ZEL Communications v3.0.1Try: 1", "ZEL Communications v3.0.1Try: 2",
                                 "ZEL Communications v3.0.1Try: 3", "ZEL Communications v3.0.1Try: 4",
                                 "ZEL Communications v3.0.1"}));
    EXPECT_EQ(std::count(port.outputs.begin(), port.outputs.end(), "ATE0V1\r"), 4);
    // Unattended: the call's failures go to standard error, the record only for "Nothing to do...".
    std::string oneFailure = "unit_tests: Modem not responding to ATE0V1 .\n";
    EXPECT_EQ(err, oneFailure + oneFailure + oneFailure + oneFailure);
    EXPECT_EQ(popUps, std::vector<std::string>{"0|unit_tests|Nothing to do...{Commandline=/U /MP:1}"});
    EXPECT_EQ(end.exitStatus, 2);
    EXPECT_EQ(form.closes, 2) << "closed after the press, and again after Nothing to do";
}

TEST_F(StartUpTest, AnUnattendedJobThatNeverCompletesEndsWithStatusOne)
{
    modem.dialAnswer = "\r\nBUSY\r\n";
    testing::internal::CaptureStderr();
    const modZELComms::StartUpEnd end = StartUp(form, "/U /INVOICE /MP:1 /MN:5551234", false);
    // Standard error is captured only to keep the failures out of the test output.
    testing::internal::GetCapturedStderr();

    // BUSY fails each of the four tries at its dial, so the number is dialled four times.
    EXPECT_EQ(std::count(port.outputs.begin(), port.outputs.end(), "ATDT5551234\r"), 4);
    EXPECT_FALSE(end.waitForUser);
    EXPECT_EQ(end.exitStatus, 1);
    EXPECT_TRUE(popUps.empty());
}

TEST_F(StartUpTest, AWindowClosedDuringTheUnattendedCallEndsTheStartUpThere)
{
    modem.answersOk = false;
    // The first pump of the clock marks the window as ending, so the close arrives during the
    // first try.
    clock.onPump = [this] { form.ending = true; };
    testing::internal::CaptureStderr();
    const modZELComms::StartUpEnd end = StartUp(form, "/U /MP:1", false);
    testing::internal::GetCapturedStderr();

    EXPECT_EQ(std::count(port.outputs.begin(), port.outputs.end(), "ATE0V1\r"), 1) << "no further try";
    EXPECT_TRUE(popUps.empty()) << "no Nothing to do after the close";
    EXPECT_FALSE(end.waitForUser);
    EXPECT_EQ(end.exitStatus, 1);
}

namespace {

// Only the three flags are set. tries, done and lastReason keep their defaults.
frmZELComms::PressRecord Press(bool pressed, bool completed, bool fileLeftBehind)
{
    frmZELComms::PressRecord press;
    press.pressed = pressed;
    press.completed = completed;
    press.fileLeftBehind = fileLeftBehind;
    return press;
}

}  // namespace

TEST_F(StartUpTest, TheExitStatusFollowsTheLastPress)
{
    struct Case {
        frmZELComms::PressRecord press;
        bool nothingToDo;
        bool signalled;
        int status;
    };
    // From these rows, a signal always gives 1 and having nothing to do gives 2. A completed press
    // gives 0 unless a file was left behind. A window closed before any press gives 0.
    const Case cases[] = {
        {Press(false, false, false), false, false, 0},  // window closed before any press
        {Press(true, true, false), false, false, 0},
        {Press(true, false, false), false, false, 1},
        {Press(true, true, true), false, false, 1},     // a received file was not converted
        {Press(true, false, false), true, false, 2},    // no job
        {Press(true, true, false), false, true, 1},     // a signal, whatever the job
        {Press(false, false, false), true, true, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modZELComms::ExitStatus(c.press, c.nothingToDo, c.signalled), c.status)
            << c.press.pressed << c.press.completed << c.press.fileLeftBehind << c.nothingToDo << c.signalled;
}

// The summary is the line a scheduler's log is searched for: it names what
// was done, or the last reason, and which try it came to.
TEST_F(StartUpTest, TheSummarySaysWhatTheRunCameTo)
{
    struct Case {
        int32_t job;
        frmZELComms::PressRecord press;
        modZELComms::RunEnding ending;
        std::string summary;
    };
    // This builds a pressed record with a try count, what was done and the last reason.
    auto press = [](bool completed, bool left, int tries, std::string done, std::string reason) {
        frmZELComms::PressRecord p = Press(true, completed, left);
        p.tries = tries;
        p.done = std::move(done);
        p.lastReason = std::move(reason);
        return p;
    };
    // From these rows, the job 1 summaries add "(try n of 4)" but job 2 does not, and "invoice"
    // and "try" are singular for 1. An empty reason reads "the call did not complete". A press
    // with a file left behind reports its reason as not completed. Endings whose second or third
    // flag is set override the press, and the first flag with job 0 gives an empty summary.
    const std::vector<Case> cases = {
        {1, press(true, false, 1, modZELComms::InvoicesInto(4, "C:\\IMPORT\\"), ""), {},
         "Completed: 4 invoices into C:\\IMPORT\\ (try 1 of 4)"},
        {1, press(true, false, 2, modZELComms::InvoicesInto(1, "C:\\IMPORT\\"), "XMODEM ERROR: Timeout"), {},
         "Completed: 1 invoice into C:\\IMPORT\\ (try 2 of 4)"},
        {2, press(true, false, 1, "sent C:\\IMPORT\\ordrpc01.txt", ""), {}, "Completed: sent C:\\IMPORT\\ordrpc01.txt"},
        {1, press(false, false, 4, "", "Logon ID not received"), {}, "Not completed after 4 tries: Logon ID not received"},
        {2, press(false, false, 1, "", "Purchase order file X does not exist"), {},
         "Not completed after 1 try: Purchase order file X does not exist"},
        {1, press(false, false, 4, "", ""), {}, "Not completed after 4 tries: the call did not complete"},
        {1, press(true, true, 1, "no invoices into C:\\IMPORT\\", "Error running linend"), {},
         "Not completed: Error running linend"},
        {1, press(false, false, 2, "", "x"), {false, false, true}, "Not completed: ended by a signal during try 2 of 4"},
        {1, Press(false, false, false), {}, "Not started: the window was closed before Start was pressed"},
        {1, Press(false, false, false), {false, true, false}, "Not started: no display; add /U to run unattended"},
        {0, Press(true, false, false), {true, false, false}, ""},
    };
    for (const Case& c : cases) {
        modZELComms::CallSettings settings;
        // RunSummary takes the job from the stored settings, not from the press, so the settings
        // are stored anew for each row.
        settings.JobMode = c.job;
        modZELComms::StoreSettings(settings);
        EXPECT_EQ(modZELComms::RunSummary(c.press, c.ending), c.summary);
    }
    modZELComms::StoreSettings({});
}
