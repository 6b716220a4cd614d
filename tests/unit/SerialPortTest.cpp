// The serial control against a pseudo-terminal: opening through the machine
// folder's com link, exclusive use, every byte both ways, the Settings text,
// errors and events.
#include "RunAndWait.h"
#include "TempPrefix.h"
#include "WithoutRoot.h"
#include "error.h"
#include "hooks.h"
#include "serialport.h"
#include "serialsettings.h"
#include "uucplock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using platform::SerialPort;

namespace {

// The far end of the line: a pseudo-terminal whose master we hold.
class Pty {
public:
    // Opens a pseudo-terminal pair and closes the slave at once, so the port under test is the
    // only holder of the slave by its name. The master is made non-blocking so that Read never
    // stalls in read(). A failed openpty throws, which fails the fixture before any test runs.
    Pty()
    {
        // openpty writes the slave's path, such as /dev/pts/7, into this zeroed buffer.
        char name[256] = {};
        int slave = -1;
        if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        ::close(slave);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        slaveName_ = name;
    }
    // Closing the master ends the terminal pair, so each test gets a fresh slave with a new name.
    ~Pty() { ::close(master_); }
    // Copying is deleted so that only one object ever closes the master descriptor.
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& SlaveName() const { return slaveName_; }
    int Master() const { return master_; }

    // Written in one call to the master; a short write fails the test through this helper, while
    // the test body itself goes on.
    void Write(const std::string& bytes) const
    {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // What the port sent, waiting up to two seconds for `count` bytes.
    std::string Read(size_t count) const
    {
        // Reads in chunks of up to 512 bytes, so the result can be longer than count. It can also
        // be shorter if the two seconds run out, and the caller's comparison then shows what never
        // arrived.
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{master_, POLLIN, 0};
            // poll waits at most 20 ms, so the deadline is checked about every 20 ms even when
            // nothing comes.
            if (::poll(&p, 1, 20) > 0) {
                char buffer[512];
                const ssize_t n = ::read(master_, buffer, sizeof buffer);
                // A result of 0 or -1, such as EAGAIN on the non-blocking master, is skipped and
                // the loop keeps waiting until the deadline.
                if (n > 0)
                    got.append(buffer, static_cast<size_t>(n));
            }
        }
        return got;
    }

private:
    int master_ = -1;
    std::string slaveName_;
};

// Calls done every 5 ms until it returns true, and gives false once two seconds have passed
// without success.
bool WaitUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The 256 values 0 to 255 in order, NUL included, so any byte that is dropped, translated or
// stripped of its eighth bit changes the result.
std::string AllByteValues()
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    return bytes;
}

// prefix is declared before pty, so the machine folder exists before the constructor makes its com
// link, and it is destroyed after the pseudo-terminal.
class SerialPortTest : public ::testing::Test {
protected:
    testsupport::TempPrefix prefix;
    Pty pty;

    // Every test starts with com1 pointing at this test's slave. Tests that never call SetCommPort
    // rely on port 1, as their expected messages show.
    SerialPortTest() { Link(1, pty.SlaveName()); }

    // Removes any earlier link first so that symlink does not fail with EEXIST. For example,
    // Link(1, byId) replaces the link made by the constructor.
    void Link(int port, const std::string& device)
    {
        const std::string link = prefix.Prefix() + "/dosdevices/com" + std::to_string(port);
        ::unlink(link.c_str());
        EXPECT_EQ(::symlink(device.c_str(), link.c_str()), 0);
    }

    // The program's opening order.
    static void OpenAsTheCallDoes(SerialPort& port, int64_t number)
    {
        port.SetCommPort(number);
        port.SetSettings("38400,N,8,1");
        port.SetRTSEnable(true);
        port.SetDTREnable(true);
        port.SetHandshaking(platform::comRTS);
        port.SetRThreshold(0);
        port.SetPortOpen(true);
        port.SetInputMode(platform::comInputModeBinary);
        port.SetRThreshold(0);
        port.SetHandshaking(platform::comNone);
        port.SetRTSEnable(true);
        port.SetDTREnable(true);
    }

    // Drains Input whenever InBufferCount shows bytes waiting, until count bytes have come or
    // WaitUntil gives up. It returns whatever arrived.
    std::string ReadPort(SerialPort& port, size_t count)
    {
        std::string got;
        WaitUntil([&] {
            if (port.InBufferCount() > 0)
                got += port.Input();
            return got.size() >= count;
        });
        return got;
    }

    // Reads the attributes through the master, since the fixture keeps no descriptor of the slave.
    termios LineOf() const
    {
        termios tio{};
        EXPECT_EQ(::tcgetattr(pty.Master(), &tio), 0);  // a master reports its slave's settings
        return tio;
    }
};

// Whether the terminal is in exclusive mode. Only root can open it then, and
// it reports the mode; anyone else is refused with EBUSY.
bool TerminalIsExclusive(const std::string& device)
{
    // O_NOCTTY keeps the test process from taking the slave as its controlling terminal, and
    // O_NONBLOCK keeps open from waiting. Any failure other than EBUSY counts as not exclusive.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno == EBUSY;
    int exclusive = 0;
    // Reached only when the open succeeded, which in exclusive mode means running as root;
    // TIOCGEXCL then reports the mode.
    EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    ::close(fd);
    return exclusive != 0;
}

// A call that returns fails the test. A platform::Error is checked for both number and text, and
// any other exception passes through and fails the test as well.
void ExpectError(const std::function<void()>& call, int number, const std::string& description)
{
    try {
        call();
        ADD_FAILURE() << "no error; expected " << description;
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.Number(), number);
        EXPECT_EQ(e.Description(), description);
    }
}

}  // namespace

TEST_F(SerialPortTest, EveryByteValuePassesUnchangedBothWaysAndThePortReopens)
{
    SerialPort port;
    OpenAsTheCallDoes(port, 1);  // DTR, RTS and flow control are ignored on a pseudo-terminal
    ASSERT_TRUE(port.PortOpen());
    // 515 bytes: two full sets of values around CR LF CR, so CR/LF translation in either direction
    // would change the length or the order.
    const std::string bytes = AllByteValues() + "\r\n\r" + AllByteValues();

    pty.Write(bytes);
    EXPECT_EQ(ReadPort(port, bytes.size()), bytes);
    port.Output(bytes);
    EXPECT_EQ(pty.Read(bytes.size()), bytes);
    // The test expects CTSHolding to be false on a pseudo-terminal.
    EXPECT_FALSE(port.CTSHolding()) << "a pseudo-terminal has no CTS";

    // A second open on the same object must succeed, so closing has to leave the terminal free for
    // a new open.
    port.SetPortOpen(false);
    EXPECT_FALSE(port.PortOpen());
    port.SetPortOpen(true);  // the exclusive mode was cleared at closing
    EXPECT_TRUE(port.PortOpen());
}

TEST_F(SerialPortTest, SettingsStoredWhileClosedApplyAtOpeningAndAtOnceWhileOpen)
{
    SerialPort port;
    // The lower-case parity letter is accepted; the text is kept and applied only at SetPortOpen.
    port.SetSettings("9600,e,7,2");
    port.SetPortOpen(true);
    // A pseudo-terminal keeps the rate and the stop bits but always carries 8
    // bits without parity, so only those show here.
    termios tio = LineOf();
    EXPECT_EQ(::cfgetospeed(&tio), B9600);
    // CSTOPB shows the two stop bits from "9600,e,7,2". CLOCAL means the line ignores the modem
    // control lines.
    EXPECT_EQ(tio.c_cflag & (CSTOPB | CLOCAL), static_cast<tcflag_t>(CSTOPB | CLOCAL));
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw";
    EXPECT_EQ(tio.c_iflag & (ICRNL | IXON | ISTRIP), 0u) << "raw";
    EXPECT_EQ(tio.c_oflag & OPOST, 0u) << "raw";

    // While the port is open, the new text takes effect at once; one stop bit clears CSTOPB.
    port.SetSettings("38400,N,8,1");
    tio = LineOf();
    EXPECT_EQ(::cfgetospeed(&tio), B38400);
    EXPECT_EQ(tio.c_cflag & CSTOPB, 0u);
}

// The device's lock file in the lock folder: /dev/pts/7 has LCK..pts_7.
std::string LockFileOf(const std::string& device)
{
    // Drops the five characters of "/dev/" and turns each remaining '/' into '_'. So /dev/pts/7
    // becomes pts_7 and the file is LCK..pts_7; the device path must start with /dev/.
    std::string name = device.substr(std::string("/dev/").size());
    std::replace(name.begin(), name.end(), '/', '_');
    return platform::UucpLockFolder() + "/LCK.." + name;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

TEST_F(SerialPortTest, ASecondOpenerIsRefusedUntilTheFirstCloses)
{
    SerialPort first;
    SerialPort second;
    first.SetPortOpen(true);
    // The lock file written by first names this process, so second's message carries this PID.
    ExpectError([&] { second.SetPortOpen(true); }, platform::comPortAlreadyOpen,
                "COM1 (" + pty.SlaveName() + "): Port already open (locked by PID " + std::to_string(::getpid()) + ")");
    EXPECT_FALSE(second.PortOpen());
    // Opening an already open object is refused too, but its message names no lock holder.
    ExpectError([&] { first.SetPortOpen(true); }, platform::comPortAlreadyOpen,
                "COM1 (" + pty.SlaveName() + "): Port already open");
    // While first holds the port, both guards are in place: the terminal's exclusive mode and the
    // lock file.
    EXPECT_TRUE(TerminalIsExclusive(pty.SlaveName()));
    EXPECT_TRUE(Exists(LockFileOf(pty.SlaveName())));
    first.SetPortOpen(false);
    EXPECT_FALSE(TerminalIsExclusive(pty.SlaveName())) << "cleared before closing";
    EXPECT_FALSE(Exists(LockFileOf(pty.SlaveName()))) << "removed at closing";
    second.SetPortOpen(true);
    EXPECT_TRUE(second.PortOpen());
}

// A by-id style link to the device: the lock and every message name the device itself.
TEST_F(SerialPortTest, TheDeviceIsLockedAndNamedThroughItsLinks)
{
    // A link in the temporary root points at the slave, and com1 points at that link. The lock
    // file and the message must still use the slave's own path.
    const std::string byId = prefix.Root() + "/usb-Modem_Maker_56k-if00";
    ASSERT_EQ(::symlink(pty.SlaveName().c_str(), byId.c_str()), 0);
    Link(1, byId);
    SerialPort port;
    port.SetPortOpen(true);
    EXPECT_TRUE(Exists(LockFileOf(pty.SlaveName())));
    SerialPort other;
    ExpectError([&] { other.SetPortOpen(true); }, platform::comPortAlreadyOpen,
                "COM1 (" + pty.SlaveName() + "): Port already open (locked by PID " + std::to_string(::getpid()) + ")");
}

// A lock file of another program's that names no process is not ours to
// judge: the port stays refused, and the message says which file to look at.
TEST_F(SerialPortTest, ALockFileThatNamesNoProcessRefusesThePortAndIsNamed)
{
    // The lock file's text names no PID. The port must refuse to open, name the file in its
    // message and leave the file as it was, so the test removes the file itself afterwards.
    const std::string lockFile = LockFileOf(pty.SlaveName());
    testsupport::WriteFile(lockFile, "modem in use\n");
    SerialPort port;
    ExpectError([&] { port.SetPortOpen(true); }, platform::comPortAlreadyOpen,
                "COM1 (" + pty.SlaveName() + "): Port already open (locked by " + lockFile + ")");
    EXPECT_EQ(testsupport::ReadFile(lockFile), "modem in use\n");
    ::unlink(lockFile.c_str());
}

// A program that holds the port with the terminal's exclusive mode alone
// (root would get in all the same) is not run over, and keeps its mode.
TEST_F(SerialPortTest, ATerminalAlreadyInExclusiveModeIsRefusedAndKeepsItsMode)
{
    // Another holder opens the slave and sets exclusive mode, without any lock file.
    const int holder = ::open(pty.SlaveName().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
    SerialPort port;
    // Refused by the kernel for anyone else; root is let in, asks, and leaves.
    ExpectError([&] { port.SetPortOpen(true); }, platform::comPortAlreadyOpen,
                "COM1 (" + pty.SlaveName() + "): Port already open");
    // After the refused open, the holder's exclusive flag must still be set, so the port did not
    // clear another holder's mode.
    int exclusive = 0;
    EXPECT_EQ(::ioctl(holder, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    // The failed open must also not leave a lock file of its own.
    EXPECT_FALSE(Exists(LockFileOf(pty.SlaveName()))) << "no lock file left behind by the refused open";
    ::close(holder);
}

TEST_F(SerialPortTest, AProgramStartedDuringACallDoesNotHoldThePort)
{
    SerialPort port;
    port.SetPortOpen(true);
    // linend runs while the call still has its port open.
    std::string errorText;
    const std::string listing = prefix.Root() + "/fds.txt";
    // $$ is the started shell's own PID, so the listing shows the descriptors of the started
    // program. A nonzero result fails the test with errorText shown.
    ASSERT_EQ(TCommon::RunAndWait("sh -c \"ls -l /proc/$$/fd > " + listing + "\"", 1, errorText, 60000), 0)
        << errorText;
    const std::string fds = testsupport::ReadFile(listing);
    // The test expects /dev/null in the listing, which shows that the listing is of the started
    // program and not empty.
    EXPECT_NE(fds.find("/dev/null"), std::string::npos) << "the listing is of the started program: " << fds;
    EXPECT_EQ(fds.find(pty.SlaveName()), std::string::npos) << fds;
}

TEST_F(SerialPortTest, SettingsTexts)
{
    // The good texts cover each parity letter N, E, O, M and S in either case, data bits 5 to 8,
    // and stop bits 1 and 2.
    for (const char* good : {"38400,N,8,1", "9600,E,7,2", "115200,o,8,1", "110,M,5,1", "300,S,6,2"})
        EXPECT_TRUE(platform::ParseLineSettings(good)) << good;
    // The bad texts are refused for reasons such as missing fields, a trailing comma, the
    // nonstandard rate 38401, data bits 4 or 9, stop bits 1.5 or 3, a space, a two-letter parity,
    // a sign or an empty field.
    for (const char* bad : {"", "38400", "38400,N,8", "38400,N,8,1,", "38401,N,8,1", "38400,X,8,1", "38400,N,9,1",
                            "38400,N,4,1", "38400,N,8,1.5", "38400,N,8,3", "38400, N,8,1", "38400,NO,8,1",
                            "-9600,N,8,1", "38400,,8,1"})
        EXPECT_FALSE(platform::ParseLineSettings(bad)) << bad;

    // Fields are parsed into numbers, and the parity is stored upper-case: "o" becomes 'O'.
    const platform::LineSettings s = *platform::ParseLineSettings("19200,o,7,2");
    EXPECT_EQ(s.baud, 19200);
    EXPECT_EQ(s.parity, 'O');
    EXPECT_EQ(s.dataBits, 7);
    EXPECT_EQ(s.stopBits, 2);

    SerialPort port;
    // The message names the device that the com1 link resolves to, even while the port is closed.
    ExpectError([&] { port.SetSettings("38400,X,8,1"); }, platform::comInvalidPropertyValue,
                "COM1 (" + pty.SlaveName() + "): Invalid property value");
    // A fresh port reports "9600,N,8,1", and a refused text leaves that value in place.
    EXPECT_EQ(port.Settings(), "9600,N,8,1") << "a refused text is not kept";
    // The test expects a handshaking value of 1 to be refused with the same error.
    ExpectError([&] { port.SetHandshaking(1); }, platform::comInvalidPropertyValue,
                "COM1 (" + pty.SlaveName() + "): Invalid property value");
}

TEST_F(SerialPortTest, PortNumbersAndDevicesThatCannotOpenAreNamed)
{
    // Each of these numbers is refused at opening, with a message that has no device part. 32768
    // is refused while 32000 passes the number check.
    for (int64_t number : {int64_t{0}, int64_t{-1}, int64_t{32768}, int64_t{70000}}) {
        SerialPort port;
        port.SetCommPort(number);
        ExpectError([&] { port.SetPortOpen(true); }, platform::comPortInvalid,
                    "COM" + std::to_string(number) + ": Invalid port number");
    }

    // A link to a missing device gives the system's error text, with the link's target named in
    // the message.
    Link(3, "/nonexistent/ttyX");
    SerialPort linked;
    linked.SetCommPort(3);
    ExpectError([&] { linked.SetPortOpen(true); }, platform::comPortInvalid,
                "COM3 (/nonexistent/ttyX): No such file or directory");

    // With no com32000 link, the device falls back to /dev/ttyS with the number minus one: 32000
    // gives /dev/ttyS31999.
    SerialPort unlinked;
    unlinked.SetCommPort(32000);
    ExpectError([&] { unlinked.SetPortOpen(true); }, platform::comPortInvalid,
                "COM32000 (/dev/ttyS31999): No such file or directory");

    // Opening a folder only has to throw and leave the port closed; the text of the error is not
    // checked.
    Link(4, prefix.Root());  // a folder is no terminal
    SerialPort folder;
    folder.SetCommPort(4);
    EXPECT_THROW(folder.SetPortOpen(true), platform::Error);
    EXPECT_FALSE(folder.PortOpen());
}

// A user outside the dialout group meets a device it may not open: the
// error says what to do about it.
TEST_F(SerialPortTest, ADeviceWithoutPermissionPointsToTheDialoutGroup)
{
    // Mode 0755 lets the unprivileged user reach the com1 link. The slave gets 0600 when running
    // as root, since it stays root's and the dropped user has no access, and 0 otherwise.
    for (const std::string& folder : {prefix.Root(), prefix.Prefix(), prefix.Prefix() + "/dosdevices"})
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(pty.SlaveName().c_str(), ::geteuid() == 0 ? 0600 : 0), 0);

    // The result is empty if the code could not be run without root's powers. Otherwise it holds
    // the error text, or "opened" if the open succeeded.
    const auto said = testsupport::RunWithoutRootsPowers([] {
        SerialPort port;
        try {
            port.SetPortOpen(true);
        } catch (const platform::Error& e) {
            return std::string(e.what());
        }
        return std::string("opened");
    });

    ASSERT_TRUE(said);
    // what() carries the description followed by the dialout hint.
    EXPECT_EQ(*said, "COM1 (" + pty.SlaveName() + "): Permission denied (is the user in the dialout group?)");
}

TEST_F(SerialPortTest, AClosedPortRefusesToReadAndWrite)
{
    SerialPort port;
    // On a closed port, the expected message for reads and writes has no device part.
    ExpectError([&] { port.Input(); }, platform::comPortNotOpen, "COM1: Port not open");
    ExpectError([&] { port.Output("x"); }, platform::comPortNotOpen, "COM1: Port not open");
    ExpectError([&] { port.InBufferCount(); }, platform::comPortNotOpen, "COM1: Port not open");
    port.SetPortOpen(false);  // closing a closed port does nothing

    port.SetPortOpen(true);
    // The port number cannot change while the port is open.
    ExpectError([&] { port.SetCommPort(2); }, platform::comPortOpen,
                "COM1 (" + pty.SlaveName() + "): Operation not valid while the port is opened");
}

TEST_F(SerialPortTest, InputLenLimitsOneRead)
{
    SerialPort port;
    OpenAsTheCallDoes(port, 1);
    pty.Write("ABC");
    // The test waits until all three bytes are counted, so the reads below do not race the bytes'
    // arrival.
    ASSERT_TRUE(WaitUntil([&] { return port.InBufferCount() == 3; }));
    // With InputLen 1, one Input returns one byte: "ABC" gives "A" and leaves 2. With InputLen 0,
    // Input returns all that is waiting, "BC", and then "" when nothing is left.
    port.SetInputLen(1);
    EXPECT_EQ(port.Input(), "A");
    EXPECT_EQ(port.InBufferCount(), 2);
    port.SetInputLen(0);
    EXPECT_EQ(port.Input(), "BC");
    EXPECT_EQ(port.Input(), "") << "nothing waiting is no error";
}

TEST_F(SerialPortTest, ReceiveEventsArriveOnlyThroughTheEventPumpWhileTheThresholdIsRaised)
{
    SerialPort port;
    std::vector<int16_t> events;
    // The handler records CommEvent at each call, so the vector shows both how many events came
    // and which kind.
    port.SetOnComm([&] { events.push_back(port.CommEvent()); });
    OpenAsTheCallDoes(port, 1);

    pty.Write("quiet");
    ASSERT_TRUE(WaitUntil([&] { return port.InBufferCount() == 5; }));
    // With threshold 0, even pumping events delivers nothing for the five bytes.
    platform::DoEvents();
    EXPECT_TRUE(events.empty()) << "threshold 0: no receive event";

    // Threshold 1: one new byte is enough to raise the receive event, but it comes only inside
    // DoEvents.
    port.SetRThreshold(1);
    pty.Write("x");
    ASSERT_TRUE(WaitUntil([&] { return port.InBufferCount() == 6; }));
    EXPECT_TRUE(events.empty()) << "nothing is delivered outside the event pump";
    platform::DoEvents();
    EXPECT_EQ(events, std::vector<int16_t>{platform::comEvReceive});
    // A second pump with no new bytes must not repeat the event.
    platform::DoEvents();
    EXPECT_EQ(events.size(), 1u) << "no new bytes, no new event";

    // After closing, pumping delivers nothing more.
    port.SetPortOpen(false);
    platform::DoEvents();
    EXPECT_EQ(events.size(), 1u);
}
