// The host call script against a scripted modem and host: the dialogue line
// by line, the failure endings, the dial outcomes, the port's refusals, the
// tolerant steps and the test transfer.
#include "CallSettings.h"
#include "DialZEL.h"
#include "LineFixture.h"
#include "RecordingForm.h"
#include "ScriptedModem.h"
#include "StartUp.h"
#include "SuiteSettings.h"
#include "TempPrefix.h"
#include "serialport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

using frmZELComms::DialZEL;
using testsupport::ReadFile;

namespace {

// One recorded message-box call. Defaulted equality compares style, text and title field by field,
// so a whole list of pop-ups can be checked with one EXPECT_EQ.
struct PopUp {
    int style;
    std::string text;
    std::string title;
    bool operator==(const PopUp&) const = default;
};

// Each test starts with stored settings for port 1, number 5551234 and the LOGON/SECRET pair, and
// an empty command line. The fixture's port starts closed with the scripted modem attached, and
// every message box is captured in popUps instead of being shown.
class DialZELTest : public testsupport::LineFixture {
protected:
    testsupport::TempPrefix prefix;
    // Copied before the constructor body changes sFilesDrv, so the destructor can put the global
    // suite settings back exactly as the next test expects them.
    TCommon::SuiteSettings savedTarq = TCommon::Tarq;
    std::vector<PopUp> popUps;
    // popUps is declared above, so it is built before this hook can push into it; the hooks stay
    // installed for the fixture's whole lifetime.
    platform::ScopedHooks recorder{PopUpRecorder()};
    testsupport::RecordingForm form;
    testsupport::ScriptedModem modem;
    modZELComms::CallSettings settings;

    DialZELTest()
    {
        // Points the files drive at the temporary C:, so the event log of a failure ending lands
        // where LogFile() reads it.
        TCommon::Tarq.sFilesDrv = "C:";
        settings.CommPortNumber = 1;
        settings.PhoneNumber = "5551234";
        settings.LogonId = "LOGON";
        settings.LogonPassword = "SECRET";
        settings.ImportPath = "C:\\IMPORT\\";
        modZELComms::StoreSettings(settings);
        modZELComms::StoreCommandLine("");
        // The call must open the port itself, which is why the opening property sets in the first
        // test begin with CommPort and include PortOpen=1.
        port.open = false;
        modem.Attach(port);
    }
    // Resets the three globals a test can touch, so that no test inherits another's drive, call
    // settings or command line.
    ~DialZELTest() override
    {
        TCommon::Tarq = savedTarq;
        modZELComms::StoreSettings({});
        modZELComms::StoreCommandLine("");
    }

    // The recorder answers 1 to every message box, so the code under test always sees the same
    // reply and nothing waits for a user.
    platform::Hooks PopUpRecorder()
    {
        platform::Hooks h;
        h.messageBox = [this](int style, const std::string& text, const std::string& title) {
            popUps.push_back({style, text, title});
            return 1;
        };
        return h;
    }

    // Tests that change `settings` after construction pass it through here before Call().
    void Use(const modZELComms::CallSettings& s) { modZELComms::StoreSettings(s); }

    // The form's status box is passed as the status target. Its texts are then read back through
    // form.status.
    int32_t Call() { return DialZEL(form, &form.status); }

    // The property sets from the first one named `name` onwards.
    std::vector<std::string> SetsFrom(const std::string& name) const
    {
        // rfind(prefix, 0) only looks for name followed by "=" at position 0, so it works as a
        // prefix test: "PortOpen" matches "PortOpen=1" but not "PortOpenX=1". If nothing matches,
        // the range from end to end is empty.
        auto it = std::find_if(port.sets.begin(), port.sets.end(),
                               [&](const std::string& s) { return s.rfind(name + "=", 0) == 0; });
        return {it, port.sets.end()};
    }

    // The event log written by the failure endings, at the root of the temporary C: drive that
    // sFilesDrv points to.
    std::string LogFile() const { return prefix.DriveC() + "/unit_tests_msg.log"; }
};

// Every line a complete mode-zero call sends, in order: two modem checks, the dial, a lone CR, the
// logon id, the password, the Xmodem setting and the logoff.
const std::vector<std::string> kWholeCall = {"ATE0V1\r", "ATE0\r", "ATDT5551234\r", "\r",
                                             "LOGON\r",  "SECRET\r", "setx\r", "$$logoff\r"};

}  // namespace

// With no fault scripted, every step succeeds, yet the call still returns kCallNotCompleted.
TEST_F(DialZELTest, AModeZeroCallLogsInSetsXmodemLogsOffAndReportsNotCompleted)
{
    form.detail.SetText("trace of the last try");

    EXPECT_EQ(Call(), frmZELComms::kCallNotCompleted);

    EXPECT_EQ(port.outputs, kWholeCall);
    const std::vector<std::string> opening = {
        "CommPort=1",    "Settings=38400,N,8,1", "RTSEnable=1",   "DTREnable=1",   "Handshaking=2",
        "RThreshold=0",  "PortOpen=1",           "InputMode=1",   "RThreshold=0",  "RTSEnable=1",
        "Handshaking=0", "RTSEnable=1",          "DTREnable=1"};
    // Only the first 13 sets, the opening sequence, are compared exactly; of the later ones only
    // the last is checked.
    EXPECT_EQ(std::vector<std::string>(port.sets.begin(), port.sets.begin() + 13), opening);
    EXPECT_EQ(port.sets.back(), "PortOpen=0") << "hung up by closing the port";
    EXPECT_FALSE(port.open);

    const std::vector<std::string> steps = {
        "Opening Comms Port1...",        "Initialising Modem ...",
        "Initialising Modem ...",        "Dialing Phone Number :5551234...",
        "Waiting for <Enter logon id:> Message ...", "Waiting for <Enter password:> Message ...",
        "Seting Xmodem Protocol ...",    "Connection Closed."};
    EXPECT_EQ(form.command.History(), steps);
    EXPECT_GE(form.command.Refreshes(), 7) << "each step is repainted at once";
    EXPECT_EQ(form.status.Text(), "Hang up.");

    // The trace starts empty for the try and holds every line but the lone CR.
    EXPECT_EQ(form.detail.History()[1], "");
    EXPECT_EQ(form.detail.Text().find("trace of the last try"), std::string::npos);
    EXPECT_NE(form.detail.Text().find("[SEND] LOGON\r"), std::string::npos);
    EXPECT_NE(form.detail.Text().find("[SEND] $$logoff\r"), std::string::npos);
    // The lone CR is sent (it is in kWholeCall) but leaves no [SEND] line in the trace.
    EXPECT_EQ(form.detail.Text().find("[SEND] \r"), std::string::npos);
    EXPECT_TRUE(popUps.empty());
}

TEST_F(DialZELTest, AHostThatShowsTheLogonPromptOnlyAfterACarriageReturnIsAnswered)
{
    // With this flag the host stays silent until it gets a CR, so the call must send a second "\r"
    // before LOGON shows up in the outputs.
    modem.promptAfterCR = true;
    const int64_t start = clock.now;

    EXPECT_EQ(Call(), frmZELComms::kCallNotCompleted);

    EXPECT_EQ(port.outputs, (std::vector<std::string>{"ATE0V1\r", "ATE0\r", "ATDT5551234\r", "\r", "\r", "LOGON\r",
                                                      "SECRET\r", "setx\r", "$$logoff\r"}));
    EXPECT_GE(clock.now - start, 6 * 730) << "the first wait ran its whole count of 5";
    EXPECT_TRUE(popUps.empty());
}

// Each case breaks one answer of a fresh scripted modem. Every failure ending shows exactly one
// pop-up, stops sending, closes the port and leaves the command and status boxes blank.
TEST_F(DialZELTest, EachMissingAnswerEndsTheCallThroughItsFailureEnding)
{
    struct Case {
        const char* what;
        void (*script)(testsupport::ScriptedModem&);
        std::string message;
        // How many lines leave the port before the failure. For example, 5 for the missing
        // password prompt: ATE0V1, ATE0, ATDT5551234, the lone CR and LOGON.
        size_t linesSent;
    };
    const Case cases[] = {
        {"no OK to ATE0V1", [](testsupport::ScriptedModem& m) { m.answersOk = false; },
         "Modem not responding to ATE0V1\r.", 1},
        {"no OK to ATE0", [](testsupport::ScriptedModem& m) { m.answersSecondCheck = false; },
         "Modem not responding to ATE0\r.", 2},
        // The prompt in capitals is never recognised; the third wait saw nothing.
        {"prompt in another letter case", [](testsupport::ScriptedModem& m) { m.logonPrompt = "LOGON ID:"; },
         "Login Request not Received: ", 6},
        {"no password prompt", [](testsupport::ScriptedModem& m) { m.passwordPrompt = "Password?"; },
         "Password Request not Received: \r\nPassword?", 5},
        {"no command prompt", [](testsupport::ScriptedModem& m) { m.commandPrompt = "CMD>"; },
         "Command Prompt not Received: \r\nCMD>", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new modem on the shared port, and the outputs, sets and pop-ups are
        // cleared so each case checks only its own call.
        testsupport::ScriptedModem scripted;
        c.script(scripted);
        scripted.Attach(port);
        port.outputs.clear();
        port.sets.clear();
        popUps.clear();

        EXPECT_EQ(Call(), frmZELComms::kCallNotCompleted);

        // The title "unit_tests" is the program's name, which LogEvent uses when given an empty
        // title.
        EXPECT_EQ(popUps, (std::vector<PopUp>{{16, c.message, "unit_tests"}}));
        ASSERT_EQ(port.outputs.size(), c.linesSent) << "nothing is sent after the failure";
        EXPECT_FALSE(port.open);
        EXPECT_EQ(port.sets.back(), "PortOpen=0");
        EXPECT_EQ(form.command.Text(), "");
        EXPECT_EQ(form.status.Text(), "");
    }
    // The log keeps the carriage return of the modem check as a dot.
    const std::string log = ReadFile(LogFile());
    // The message's CR becomes a dot in the log and is followed by the message's own period,
    // giving two dots. The tab before it separates the message from the title field.
    EXPECT_NE(log.find("\tModem not responding to ATE0V1..\r\n"), std::string::npos);
}

// Each dial answer that is not a connect is shown as a status text, cleared, and repeated in a
// pop-up. The dial is the last line sent.
TEST_F(DialZELTest, ADialThatDoesNotConnectShowsItsOutcomeThenHangsUp)
{
    struct Case {
        std::string answer;
        std::string outcome;
    };
    const Case cases[] = {
        {"\r\nBUSY\r\n", "Phone Line Busy."},      {"\r\nNO CARRIER\r\n", "No Carrier."},
        {"\r\nNO DIALTONE\r\n", "No Dial Tone."},  {"", "Dialing Timed Out."},
        {"\r\nNO ANSWER\r\n", "Undefined Modem Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        modem.dialAnswer = c.answer;
        port.outputs.clear();
        popUps.clear();
        // A fresh status box, so that History() holds only this call's texts.
        form.status = Boxes::RecordingBox();

        EXPECT_EQ(Call(), frmZELComms::kCallNotCompleted);

        const std::vector<std::string>& shown = form.status.History();
        ASSERT_GE(shown.size(), 2u);
        // The outcome is the next-to-last status text; the last one is the blank written when the
        // call ends.
        EXPECT_EQ(shown[shown.size() - 2], c.outcome);
        EXPECT_EQ(shown.back(), "");
        EXPECT_EQ(popUps, (std::vector<PopUp>{{16, c.outcome, "unit_tests"}}));
        EXPECT_EQ(port.outputs.back(), "ATDT5551234\r");
        EXPECT_FALSE(port.open);
        EXPECT_EQ(form.command.Text(), "");
    }
}

TEST_F(DialZELTest, AnAbortWhileDiallingIsReportedAsInterrupted)
{
    modem.dialAnswer = "";
    // The pump hook raises AbortRequested only once the last line sent starts with "ATDT", so the
    // abort lands while the dial waits for an answer that never comes.
    clock.onPump = [this] {
        if (!port.outputs.empty() && port.outputs.back().rfind("ATDT", 0) == 0)
            modZELComms::AbortRequested = true;
    };

    EXPECT_EQ(Call(), frmZELComms::kCallNotCompleted);

    EXPECT_EQ(popUps, (std::vector<PopUp>{{16, "Dialing Interrupted.", "unit_tests"}}));
    EXPECT_FALSE(port.open);
}

// With Unattended set, the outcome goes to standard error prefixed with the program's name. No
// pop-up is shown and no log file is created.
TEST_F(DialZELTest, AnUnattendedCallLogsNothingAndSaysWhyOnStandardError)
{
    settings.Unattended = true;
    Use(settings);
    modem.dialAnswer = "\r\nBUSY\r\n";

    testing::internal::CaptureStderr();
    EXPECT_EQ(Call(), frmZELComms::kCallNotCompleted);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(err, "unit_tests: Phone Line Busy.\n");
    EXPECT_TRUE(popUps.empty());
    EXPECT_FALSE(testsupport::Exists(LogFile()));
}

// SetPortOpen throws, so the port never opens. The error's own text becomes the pop-up, nothing is
// written, and the command box keeps its opening text while the status box is blanked.
TEST_F(DialZELTest, APortThatRefusesToOpenIsReportedAndNeverClosed)
{
    port.failing.insert("SetPortOpen");
    form.status.SetText("old status");

    EXPECT_EQ(Call(), frmZELComms::kCallNotCompleted);

    EXPECT_EQ(popUps, (std::vector<PopUp>{{16, "COM1 (fake): SetPortOpen failed", "unit_tests"}}));
    EXPECT_TRUE(port.outputs.empty());
    EXPECT_EQ(form.status.Text(), "");
    EXPECT_EQ(form.command.Text(), "Opening Comms Port1...") << "the opening text stays";
}

// A platform SerialPort is made the active comm here. Port number 70000 is accepted into the
// settings and only refused when the open is attempted, with the error naming COM70000.
TEST_F(DialZELTest, APortNumberBeyondSixteenBitsIsRefusedByNameWhenThePortOpens)
{
    platform::SerialPort serial;
    modZELComms::ActiveComm = &serial;
    settings.CommPortNumber = 70000;
    Use(settings);

    EXPECT_EQ(Call(), frmZELComms::kCallNotCompleted);

    EXPECT_EQ(popUps, (std::vector<PopUp>{{16, "COM70000: Invalid port number", "unit_tests"}}));
    EXPECT_EQ(form.command.Text(), "Opening Comms Port70000...");
    EXPECT_FALSE(serial.PortOpen());
}

// Once the port is open, a step that throws is skipped whether the error is a platform::Error or
// another std exception. The whole dialogue is still sent and no pop-up appears.
TEST_F(DialZELTest, OnceThePortIsOpenAFailingStepIsSkippedWhateverItRaises)
{
    // Refuses to drop flow control, which the call asks for once the port is
    // open: with the platform's error, or with some library's own.
    struct StubbornPort : testsupport::FakeCommPort {
        std::function<void()> refuse;
        void SetHandshaking(int16_t mode) override
        {
            // Only the switch to comNone is refused. The Handshaking=2 set during opening passes
            // through, so the port still opens.
            if (mode == platform::comNone)
                refuse();
            FakeCommPort::SetHandshaking(mode);
        }
    };
    const std::function<void()> refusals[] = {
        [] { throw platform::Error(platform::comInvalidPropertyValue, "COM1 (fake): Invalid property value"); },
        [] { throw std::length_error("some library's own error"); },
    };
    for (const auto& refusal : refusals) {
        // Each refusal gets its own closed port, with the modem attached and made the active comm,
        // so the first refusal's state cannot leak into the second.
        StubbornPort stubborn;
        stubborn.refuse = refusal;
        stubborn.open = false;
        modem.Attach(stubborn);
        modZELComms::ActiveComm = &stubborn;

        EXPECT_EQ(Call(), frmZELComms::kCallNotCompleted);

        EXPECT_EQ(stubborn.outputs, kWholeCall);
        EXPECT_TRUE(popUps.empty());
        EXPECT_EQ(form.command.Text(), "Connection Closed.");
    }
}

TEST_F(DialZELTest, AFailureEndingWhoseLogCannotBeWrittenStillHangsUp)
{
    // LogEvent throws when its file cannot be written. Here the call still hangs up and blanks
    // both boxes after that throw.
    TCommon::Tarq.sFilesDrv = "Q:";  // no such drive
    modem.answersOk = false;

    EXPECT_EQ(Call(), frmZELComms::kCallNotCompleted);

    EXPECT_FALSE(port.open);
    EXPECT_EQ(port.sets.back(), "PortOpen=0");
    EXPECT_EQ(form.command.Text(), "");
    EXPECT_EQ(form.status.Text(), "");
}

TEST_F(DialZELTest, TheTestTransferSendsTheFileWithoutDiallingAndHangsUp)
{
    testsupport::WriteFile(prefix.DriveC() + "/timedrun.ZIP", std::string(200, 'z'));
    // The "/testpo" switch makes the call send C:\timedrun.ZIP itself instead of dialling, so no
    // line starting with "AT" is ever written.
    modZELComms::StoreCommandLine("/u /testpo");
    // A receiver that asks for CRC blocks and takes every block and the EOT.
    port.onOutput = [this](const std::string& bytes) {
        if (!bytes.empty() && (bytes[0] == 1 || bytes == "\x04"))
            port.ArriveIn(20, "\x06");
    };
    // Queued before the call starts, so it is already on its way when the sender first waits for
    // the receiver.
    port.ArriveIn(1000, "C");

    EXPECT_EQ(Call(), frmZELComms::kCallNotCompleted) << "every try repeats the transfer";

    EXPECT_EQ(form.command.Text(), "send ing c:\\timedrun.ZIP via XMODEMCRC 1K");
    ASSERT_FALSE(port.outputs.empty());
    // Only the first three bytes of the first output are compared; the block's data and check
    // bytes are not.
    EXPECT_EQ(port.outputs.front().substr(0, 3), std::string("\x01\x01\xFE", 3)) << "first block, no modem check";
    EXPECT_EQ(port.written.find("AT"), std::string::npos);
    EXPECT_EQ(form.status.Text(), "Sent timedrun.ZIP by Xmodem. Filesize : 200");
    EXPECT_FALSE(port.open);
}

TEST_F(DialZELTest, ATestTransferWithoutItsFileStillHangsUp)
{
    modZELComms::StoreCommandLine("/TESTPO");

    // With no timedrun.ZIP on C:, nothing is written to the port, yet the last property set still
    // closes it.
    EXPECT_EQ(Call(), frmZELComms::kCallNotCompleted);

    EXPECT_TRUE(port.outputs.empty());
    EXPECT_FALSE(port.open);
    EXPECT_EQ(port.sets.back(), "PortOpen=0");
}
