// The window off-screen with QTest: its controls, a whole Start press with
// its tries and captions, Abort and closing during a call, the "/D" height,
// the detail box's caret, the command box on standard output, the message
// box binding, the signals, and the serial control's events. The clock is
// fake and the port scripted, so the waits take no time; the window's own
// event processing is real, so a click during a wait re-enters the handler.
#include "CallSettings.h"
#include "DialZEL.h"
#include "FakeClock.h"
#include "FakeCommPort.h"
#include "QtBinding.h"
#include "ScriptedModem.h"
#include "SharedState.h"
#include "SignalWatch.h"
#include "StartUp.h"
#include "SuiteSettings.h"
#include "TempPrefix.h"
#include "frmZELComms.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pty.h>
#include <unistd.h>

using frmZELComms::Pixels;
using testsupport::ReadFile;

namespace {

struct PopUp {
    int style;
    std::string text;
    bool operator==(const PopUp&) const = default;
};

void PrintTo(const PopUp& p, std::ostream* os) { *os << p.style << ":" << testing::PrintToString(p.text); }

class WindowTest : public ::testing::Test {
protected:
    testsupport::TempPrefix prefix;
    // A copy of the suite settings taken before the test runs; the destructor puts it back, so a
    // test's changes to the global do not reach the next test.
    TCommon::SuiteSettings savedTarq = TCommon::Tarq;
    testsupport::FakeClock clock;
    testsupport::FakeCommPort port;
    testsupport::ScriptedModem modem;
    std::vector<PopUp> popUps;
    // Members are built in declaration order, so the clock and popUps exist before these hooks,
    // whose lambdas capture this and use both, are installed; the window is built last, in the
    // constructor body.
    platform::ScopedHooks hooks{Hooks()};
    std::unique_ptr<frmZELComms::Window> window;
    // Every window title change after construction, gathered by the connection made in the
    // constructor.
    std::vector<std::string> titles;

    WindowTest()
    {
        port.open = false;
        // The scripted modem answers whatever the window writes to the fake port.
        modem.Attach(port);
        modZELComms::CallSettings s;
        s.CommPortNumber = 1;
        s.PhoneNumber = "5551234";
        s.LogonId = "LOGON";
        s.LogonPassword = "SECRET";
        s.JobMode = 1;
        // An import folder of its own: another test's run may work in the current folder.
        s.ImportPath = "C:\\IMPORT\\";
        // The folder is made under the temporary prefix's drive C, where the Windows-style
        // ImportPath above points.
        testsupport::MakeFolders(prefix.DriveC() + "/IMPORT");
        // The settings are stored before the window is built so that the window reads them;
        // AbortRequested is cleared because an earlier test may have left it set.
        modZELComms::StoreSettings(s);
        modZELComms::StoreCommandLine("");
        modZELComms::AbortRequested = false;
        // The window takes the fake port as its serial control; the first test checks that
        // ActiveComm points at it.
        window = std::make_unique<frmZELComms::Window>(&port);
        QObject::connect(window.get(), &QWidget::windowTitleChanged,
                         [this](const QString& t) { titles.push_back(t.toStdString()); });
        window->Show();
        // The show events are processed first and the titles cleared after, so only title changes
        // caused by the test itself are seen.
        QCoreApplication::processEvents();
        titles.clear();
    }
    ~WindowTest() override
    {
        // The window goes first, while the hooks, port and modem it may still touch are alive.
        window.reset();
        TCommon::Tarq = savedTarq;
        modZELComms::StoreSettings({});
        modZELComms::AbortRequested = false;
    }

    // The fake clock, with the window's real event processing as the pump,
    // and the message box recording instead of showing.
    platform::Hooks Hooks()
    {
        // Starts from the fake clock's hooks so that waits advance fake time, then replaces only
        // the event pump and the message box.
        platform::Hooks h = clock.Hooks();
        // Each pump is logged in the clock's steps, runs Qt's real event processing so queued
        // clicks and signals reach the window's handlers, and then calls the test's onPump, if one
        // is set.
        h.pumpEvents = [this] {
            clock.steps.push_back("pump");
            QCoreApplication::processEvents();
            if (clock.onPump)
                clock.onPump();
        };
        // Returns 1 without showing anything, so no call blocks on a box; the third argument is
        // ignored.
        h.messageBox = [this](int style, const std::string& text, const std::string&) {
            popUps.push_back({style, text});
            return 1;
        };
        return h;
    }

    // The click is delivered at once, so PressStart returns only after the whole handler, with all
    // of its tries, has returned.
    void PressStart() { QTest::mouseClick(window->cmdDialButton(), Qt::LeftButton); }

    // How many times this exact string was written to the port.
    int64_t Count(const std::string& line) const { return std::count(port.outputs.begin(), port.outputs.end(), line); }
};

const std::string kBase = "ZEL Communications v3.0.1";

}  // namespace

TEST_F(WindowTest, EveryControlStandsAtItsDesignPlace)
{
    struct Place {
        const char* name;
        int left, top, width, height;
        const char* text;
    };
    // Left, top, width and height are in twips; the check converts them with Pixels.
    const Place places[] = {
        {"txtStatus", 840, 1440, 5055, 285, ""},  {"lblStatus", 0, 1440, 855, 255, "Status : "},
        {"cmdDial", 4920, 360, 975, 615, "Start"}, {"txtCommand", 840, 1080, 5055, 285, ""},
        {"Label1", 0, 1080, 855, 255, "Command : "}, {"txtDetail", 240, 1920, 5655, 4215, ""},
        {"Command1", 120, 0, 615, 375, "Split"},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        const QWidget* w = window->findChild<QWidget*>(p.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), QRect(Pixels(p.left), Pixels(p.top), Pixels(p.width), Pixels(p.height)));
        // Labels and buttons have a "text" property; the plain-text boxes have "plainText"
        // instead.
        const QVariant text = w->property("text").isValid() ? w->property("text") : w->property("plainText");
        EXPECT_EQ(text.toString().toStdString(), p.text);
        if (qobject_cast<const QLabel*>(w)) {
            // Trimmed, so a trailing space such as the one in "Status : " does not count toward
            // the width.
            EXPECT_LE(QFontMetrics(w->font()).horizontalAdvance(text.toString().trimmed()), w->width())
                << "the label's text is cut";
        }
    }
    EXPECT_EQ(window->size(), QSize(402, 121));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "fixed size";
    EXPECT_EQ(window->txtDetailEdit()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(window->Caption(), kBase);
    EXPECT_EQ(modZELComms::ActiveComm, &port);

    // The tab order follows the tab index.
    QWidget* w = window->findChild<QWidget*>("txtStatus");
    std::vector<std::string> order;
    // Walks at most 20 steps of the focus chain and keeps only the seven named controls, in the
    // order they are met; other widgets in the chain are skipped.
    for (int i = 0; i < 20 && order.size() < 7; ++i, w = w->nextInFocusChain())
        if (std::any_of(std::begin(places), std::end(places), [&](const Place& p) { return w->objectName() == p.name; }))
            order.push_back(w->objectName().toStdString());
    EXPECT_EQ(order, (std::vector<std::string>{"txtStatus", "lblStatus", "cmdDial", "txtCommand", "Label1",
                                               "txtDetail", "Command1"}));

    QTest::mouseClick(window->Command1Button(), Qt::LeftButton);
    EXPECT_TRUE(port.sets.empty()) << "the Split button does nothing";
}

TEST_F(WindowTest, APressThatNeverCompletesShowsFourTriesThenTheSavedCaption)
{
    modem.answersOk = false;
    std::vector<std::string> buttonDuringCall;
    // Pumps happen only while a call runs, so every sample shows the button caption during the
    // call.
    clock.onPump = [&] { buttonDuringCall.push_back(window->DialCaption()); };

    PressStart();

    // The try number is appended straight to the base caption with no separator; after the fourth
    // try the bare caption comes back.
    EXPECT_EQ(titles, (std::vector<std::string>{kBase + "Try: 1", kBase + "Try: 2", kBase + "Try: 3",
                                                kBase + "Try: 4", kBase}));
    ASSERT_FALSE(buttonDuringCall.empty());
    EXPECT_EQ(std::count(buttonDuringCall.begin(), buttonDuringCall.end(), "Abort"),
              static_cast<long>(buttonDuringCall.size()));
    EXPECT_EQ(window->DialCaption(), "Dial");
    EXPECT_EQ(Count("ATE0V1\r"), 4);
    // Attended: each try's failure is logged and shown; the carriage return is a dot in the log.
    const PopUp failure{16, "Modem not responding to ATE0V1\r."};
    EXPECT_EQ(popUps, (std::vector<PopUp>{failure, failure, failure, failure}));
    // The message log sits on drive C under the temporary prefix and is named after the program.
    const std::string log = ReadFile(prefix.DriveC() + "/window_tests_msg.log");
    // The log line is tab-separated: style, program, text; the carriage return inside the text is
    // written as a dot, hence the two dots.
    EXPECT_NE(log.find("\t16\twindow_tests\tModem not responding to ATE0V1..\r\n"), std::string::npos);
    EXPECT_FALSE(window->press.completed);

    // The next press runs another call with the same settings.
    titles.clear();
    PressStart();
    EXPECT_EQ(titles.front(), kBase + "Try: 1");
    // Four more tries, one init command each, so the count goes from 4 to 8.
    EXPECT_EQ(Count("ATE0V1\r"), 8);
}

TEST_F(WindowTest, AbortDuringAWaitEndsItAndTheRemainingTriesFailAtTheirFirstWait)
{
    modem.logonPrompt = "";  // the host never asks for the logon id
    // Later than a wait's first read, so an aborted try's late "OK" cannot
    // satisfy the next try's first wait.
    modem.okDelayMs = 400;
    int64_t clickedAt = 0;
    // The first time the command box shows the logon wait, this records the fake time and presses
    // Start from inside the pump; the nested handler sets AbortRequested while the outer call is
    // still in its wait.
    clock.onPump = [&] {
        if (clickedAt == 0 && window->txtCommand().Text() == "Waiting for <Enter logon id:> Message ...") {
            clickedAt = clock.now;
            PressStart();  // re-enters the handler, which reads "Abort"
            EXPECT_TRUE(modZELComms::AbortRequested);
            EXPECT_EQ(window->DialCaption(), "Abort");
        }
    };
    int64_t loginFailedAt = 0;
    // Records the fake time of the first message box, which is the logon failure, so the test can
    // measure how fast the aborted waits end.
    platform::ScopedHooks noticeFailure([&] {
        platform::Hooks h;
        h.messageBox = [&](int style, const std::string& text, const std::string&) {
            if (loginFailedAt == 0)
                loginFailedAt = clock.now;
            popUps.push_back({style, text});
            return 1;
        };
        return h;
    }());

    PressStart();

    ASSERT_NE(clickedAt, 0);
    // The three logon waits end at once (9999) instead of running 3 x 6 cycles.
    EXPECT_LT(loginFailedAt - clickedAt, 3 * 730);
    const PopUp modemFailure{16, "Modem not responding to ATE0V1\r."};
    // The logon failure of try 1 comes first; tries 2 to 4 each fail at the modem init.
    EXPECT_EQ(popUps, (std::vector<PopUp>{{16, "Login Request not Received: "}, modemFailure, modemFailure,
                                          modemFailure}));
    EXPECT_EQ(Count("ATE0V1\r"), 4);
    EXPECT_EQ(Count("ATE0\r"), 1) << "tries 2 to 4 fail at their first wait";
    EXPECT_EQ(window->DialCaption(), "Dial");
    EXPECT_TRUE(modZELComms::AbortRequested) << "kept until the next press";
}

TEST_F(WindowTest, ClosingTheWindowDuringACallAbortsItAndStartsNoFurtherTry)
{
    modem.logonPrompt = "";
    // Closes the window from inside the logon wait; the isVisible check keeps the close to a
    // single call.
    clock.onPump = [&] {
        if (window->isVisible() && window->txtCommand().Text() == "Waiting for <Enter logon id:> Message ...")
            window->close();
    };

    PressStart();

    // Only the first try started; the close stopped the rest.
    EXPECT_EQ(Count("ATE0V1\r"), 1);
    EXPECT_EQ(popUps, (std::vector<PopUp>{{16, "Login Request not Received: "}}));
    EXPECT_FALSE(port.open);
    EXPECT_TRUE(window->Ending());
    EXPECT_TRUE(window->Unloaded()) << "unloaded once the call had unwound";
    EXPECT_EQ(window->Caption(), kBase);
}

TEST_F(WindowTest, TheDetailSwitchHeightAndTheDetailBoxCaretAtTheEnd)
{
    // 6720 twips gives a frame 448 pixels high, matching 15 twips per pixel; the width stays
    // fixed.
    window->SetOuterHeightTwips(6720);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->frameGeometry().height(), 448);
    EXPECT_EQ(window->width(), 402);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(std::abs(window->frameGeometry().center().y() - screen.center().y()), 1)
        << "centred again at its new height, so that it stays on a small screen";
    EXPECT_LE(window->txtDetailEdit()->geometry().bottom(), window->height()) << "the detail box is in view";

    // Sixty lines are more than the box can show, so the scroll bar gets a range to check.
    for (int i = 0; i < 60; ++i)
        window->txtDetail().Append("\r\n[REC] line " + std::to_string(i));
    QCoreApplication::processEvents();

    QPlainTextEdit* detail = window->txtDetailEdit();
    // characterCount includes the document's final paragraph separator, so the last caret position
    // is one less.
    EXPECT_EQ(detail->textCursor().position(), detail->document()->characterCount() - 1);
    EXPECT_GT(detail->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(detail->verticalScrollBar()->value(), detail->verticalScrollBar()->maximum());
    // Each carriage return and line feed pair becomes a block break, so the last block holds only
    // the last line's text.
    EXPECT_EQ(detail->document()->lastBlock().text(), "[REC] line 59");
}

TEST_F(WindowTest, EachNewCommandBoxTextIsALineOnStandardOutput)
{
    testing::internal::CaptureStdout();
    window->txtCommand().SetText("Dialing Phone Number :5551234...");
    window->txtCommand().SetText("Dialing Phone Number :5551234...");
    window->txtCommand().SetText("");
    window->txtCommand().SetText("two\r\nlines");
    window->txtStatus().SetText("not the command box");
    const std::string out = testing::internal::GetCapturedStdout();

    // The repeated text prints no second line and the empty text prints nothing; the line break
    // becomes a space, and the status box prints nothing.
    EXPECT_EQ(out, "Dialing Phone Number :5551234...\ntwo lines\n");
}

TEST_F(WindowTest, TheMessageBoxFollowsTheStyleCode)
{
    struct Case {
        int style;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton press;
        int result;
    };
    // Each case gives the style code, the icon and buttons expected, the button to press and the
    // value ShowMessageBox should then return.
    const Case cases[] = {
        {16, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok, 1},
        {0, QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::Ok, 1},
        {48 + 4, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::No, 7},
        {64 + 2, QMessageBox::Information, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
         QMessageBox::Retry, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        // ShowMessageBox runs a modal loop, and this timer fires inside it every 10 ms until the
        // box is visible; then it records the box and presses the case's button.
        QTimer poll;
        poll.callOnTimeout([&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            poll.stop();
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            box->button(c.press)->click();
        });
        poll.start(10);
        // The text's carriage return and line feed are shown as a plain newline, and the title is
        // the program name.
        EXPECT_EQ(frmZELComms::ShowMessageBox(c.style, "line one\r\nline two", ""), c.result);
        EXPECT_EQ(title.toStdString(), "window_tests");
        EXPECT_EQ(text.toStdString(), "line one\nline two");
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(buttons, c.buttons);
    }
}

TEST_F(WindowTest, ASignalReachesTheProgramThroughTheEventProcessing)
{
    // A second signal ends the process (the end-to-end tests show it).
    int first = 0;
    {
        // The callback runs from event processing, not inside the signal handler.
        frmZELComms::SignalWatch watch([&] { ++first; });
        ::raise(SIGTERM);
        EXPECT_EQ(first, 0) << "nothing runs inside the signal handler";
        QCoreApplication::processEvents();
        EXPECT_EQ(first, 1);
        EXPECT_TRUE(watch.Signalled());
    }
    // Once the watch is destroyed, the SIGTERM disposition is read back.
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "the previous handler is back";
}

TEST_F(WindowTest, EndingTheRunIdleUnloadsTheWindowAtOnce)
{
    // With no call running, EndRun unloads the window at once and still sets AbortRequested.
    window->EndRun();
    EXPECT_TRUE(window->Unloaded());
    EXPECT_TRUE(window->Ending());
    EXPECT_TRUE(modZELComms::AbortRequested);
}

// The window's own serial control on a pseudo-terminal: a framed message
// that arrives while receive events are on reaches MSComm_OnComm through the
// event processing, which answers it.
TEST(WindowSerialEvents, AReceiveEventIsDeliveredByTheEventProcessing)
{
    // A temporary prefix of its own, without the fixture, so the window uses a real serial
    // control.
    testsupport::TempPrefix prefix;
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char name[64];
    ASSERT_EQ(::ptsname_r(master, name, sizeof name), 0);
    // The slave's device path is linked as com1 in the prefix, so port 1 opens the
    // pseudo-terminal; the slave descriptor is closed because the port opens the device by that
    // name.
    std::filesystem::create_symlink(name, prefix.Prefix() + "/dosdevices/com1");
    ::close(slave);

    frmZELComms::Window window;
    window.Show();
    platform::CommControl& comm = *modZELComms::ActiveComm;
    comm.SetCommPort(1);
    comm.SetPortOpen(true);
    comm.SetInputMode(platform::comInputModeBinary);
    // Binary input with a threshold of 1 raises a receive event as soon as one byte is waiting.
    comm.SetRThreshold(1);

    const std::string frame = std::string("\x01") + "0100" + "\x02" + "x";
    ASSERT_EQ(::write(master, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    std::string answer;
    // Up to 100 rounds, 10 ms apart: events are processed, then whatever the window wrote back is
    // read, until four bytes have arrived.
    for (int i = 0; i < 100 && answer.size() < 4; ++i) {
        platform::DoEvents();
        char buf[16];
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0)
            answer.append(buf, static_cast<size_t>(n));
        ::usleep(10000);
    }
    // The explicit length keeps the embedded zero bytes in the expected string.
    EXPECT_EQ(answer, std::string("G\x02\x00\x00", 4));
    window.Close();
    EXPECT_FALSE(comm.PortOpen()) << "the unload closes the port";
    ::close(master);
}

TEST_F(WindowTest, ScreenshotOfTheWindowWithTheDetailBox)
{
    window->SetOuterHeightTwips(6720);
    window->SetCaption(window->Caption() + ": Receive Invoice");
    modem.commandPrompt = "cmd>";
    PressStart();  // a call in mode 1; its receive job is not part of this window
    QCoreApplication::processEvents();

    const QImage shot = window->grab().toImage();
    // TARQ_SCREENSHOT_DIR comes from the build as a string literal.
    const std::string path = std::string(TARQ_SCREENSHOT_DIR) + "/zelcomms-window.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(path)));
    EXPECT_EQ(shot.size(), window->size());
    // A PNG file larger than 1000 bytes, a check against an empty or failed image.
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
}
