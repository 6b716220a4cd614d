// The modem shared with other programs: a UUCP lock file as minicom and
// C-Kermit write it, a program that holds the port in exclusive mode only, a
// second run of ours during a call, a run killed with the port open, and a
// lock folder that takes no file.
#include "JobsFixture.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace jobse2e {
namespace {

std::string Repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// A lock file's text as minicom writes it: the PID in ten columns and a newline.
std::string HdbText(pid_t pid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

class PortSharingE2E : public JobsE2E {
protected:
    std::string device;  // the simulator's /dev/pts/N

    void StartSimWith(const std::vector<std::string>& entries)
    {
        StartSim(entries);
        device = sim->DevicePath();
    }

    std::string LockFile() const { return LockFileOf(device); }

    int Count(const std::string& event) const
    {
        const auto records = zelsim::ReadTranscript(transcript);
        return static_cast<int>(std::count_if(records.begin(), records.end(), [&](const auto& r) {
            return r.who == "event" && r.bytes.rfind(event, 0) == 0;
        }));
    }

    void ExpectTheInvoicesArrived() const
    {
        for (const std::string& name : kInvoiceFiles)
            EXPECT_TRUE(Exists(import + "/" + name)) << name;
    }

    ~PortSharingE2E() override
    {
        if (!device.empty())
            ::unlink(LockFile().c_str());  // a test that failed half-way leaves no lock for the next test
    }
};

TEST_F(PortSharingE2E, ALiveProgramsLockFileKeepsEveryTryOffTheLine)
{
    WriteFile(mailbox + "/elecinvc", sample);
    StartSimWith({kOrderHost + " mailbox=" + mailbox});
    Started minicom("/bin/sleep", {"60"});  // stands for minicom holding the port
    WriteFile(LockFile(), HdbText(minicom.Pid()));

    const Run run = Invoices();

    EXPECT_EQ(run.status, 1);
    const std::string refusal =
        "COM1 (" + device + "): Port already open (locked by PID " + std::to_string(minicom.Pid()) + ")";
    EXPECT_EQ(run.err, Repeated("ZELComms: " + refusal + "\n", 4));
    EXPECT_NE(run.out.find("Not completed after 4 tries: " + refusal), std::string::npos) << run.out;
    EXPECT_EQ(ReadFile(LockFile()), HdbText(minicom.Pid())) << "the owner's lock stays as it was";
    sim.reset();
    EXPECT_EQ(Count("open"), 0) << "the device was never opened";
}

TEST_F(PortSharingE2E, ARunKilledWithThePortOpenLeavesAStaleLockThatTheNextRunRemoves)
{
    WriteFile(mailbox + "/elecinvc", sample);
    StartSimWith({"5550000 silent", kOrderHost + " mailbox=" + mailbox});
    {
        Started killed(program, {"/U", "/MP:1", "/MN:5550000"});
        ASSERT_TRUE(killed.WaitForOutput("Dialing Phone Number :5550000...\n", 30000)) << killed.out << killed.err;
        EXPECT_EQ(ReadFile(LockFile()), HdbText(killed.Pid())) << "the HDB form, as minicom writes it";
        killed.Signal(SIGKILL);
        ASSERT_EQ(killed.Wait(10000), 128 + SIGKILL);
    }
    ASSERT_TRUE(Exists(LockFile())) << "nothing runs after SIGKILL";

    const Run run = Invoices();

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    ExpectTheInvoicesArrived();
    EXPECT_FALSE(Exists(LockFile())) << "removed when the port closed";
}

TEST_F(PortSharingE2E, AProgramHoldingThePortInExclusiveModeKeepsOutEvenRoot)
{
    StartSimWith({kOrderHost + " mailbox=" + mailbox});
    const int holder = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);  // as picocom holds a port, without a lock file

    const Run run = Invoices();

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, Repeated("ZELComms: COM1 (" + device + "): Port already open\n", 4));
    int exclusive = 0;
    EXPECT_EQ(::ioctl(holder, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1) << "the holder's exclusive mode is left as it was";
    EXPECT_FALSE(Exists(LockFile()));
    ::close(holder);
    sim.reset();
    EXPECT_EQ(Count("dial"), 0);
}

TEST_F(PortSharingE2E, ASecondRunDuringACallIsRefusedAndTheCallGoesOn)
{
    WriteFile(mailbox + "/elecinvc", sample);
    StartSimWith({kOrderHost + " mailbox=" + mailbox});
    Started first(program, {"/U", "/MP:1", "/INVOICE", "/MN:5551234", "/CN:zel01", "/CP:secret", "/IP:C:\\IMPORT",
                            "/AP:C:\\ARCHIVE"});
    ASSERT_TRUE(first.WaitForOutput("Dialing Phone Number :5551234...\n", 30000)) << first.out << first.err;

    const Run second = ZELComms({"/L", "/MN:5551234", "/CN:zel01", "/CP:secret"});

    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, Repeated("ZELComms: COM1 (" + device + "): Port already open (locked by PID " +
                                       std::to_string(first.Pid()) + ")\n",
                                   4));
    EXPECT_EQ(first.Wait(120000), 0) << first.out << first.err;
    ExpectTheInvoicesArrived();
    sim.reset();
    EXPECT_EQ(Count("hangup"), 1) << "one call, hung up once";
    EXPECT_FALSE(Exists(LockFile()));
}

// A user whose lock folder is not writable (here a read-only one in a mount
// namespace of its own) still gets the port, under its other two locks.
TEST_F(PortSharingE2E, ALockFolderThatTakesNoFileIsSaidOnceAndTheCallsGoOn)
{
    StartSimWith({"5551234 busy"});
    Started zel("/usr/bin/unshare",
                {"--mount", "sh", "-c", "mount -t tmpfs -o ro tmpfs /run/lock && exec \"$0\" \"$@\"", program, "/U",
                 "/MP:1", "/L", "/MN:5551234"});

    ASSERT_EQ(zel.Wait(120000), 1) << zel.out << zel.err;

    EXPECT_EQ(zel.err, "ZELComms: COM1 (" + device + "): cannot write the lock file " + LockFile() +
                           " (Read-only file system); opening the port without it\n" +
                           Repeated("ZELComms: Phone Line Busy.\n", 4));
    sim.reset();
    EXPECT_EQ(Count("dial"), 4) << "every try reached the modem";
}

}  // namespace
}  // namespace jobse2e
