// The jobs when something goes wrong, as a shop meets it at night: noise on
// the line that looks like the end of a download, a purchase order whose end
// the host never confirms, an archive that cannot be unpacked, a folder that
// is missing, a host that has no such file, and a converter or unzip that
// hangs until the run is told to end. Never a cut file reported as success;
// always a reason on standard error and a failure status.
#include "JobsFixture.h"

#include <chrono>
#include <csignal>
#include <thread>
#include <sys/stat.h>

using namespace jobse2e;

namespace {

const std::string kHostfileHost = "5559999 connect host=hostfile password=PW7";
const std::vector<std::string> kHostfileJob = {"/HOSTFILE", "/HN:5559999", "/HW:pw7", "/HF:prices.z01",
                                               "/HP:C:\\HOSTFILES"};

class JobFailuresE2E : public JobsE2E {
protected:
    std::string hostFolder = prefix.Root() + "/hostfiles";
    std::string hostfiles = prefix.DriveC() + "/HOSTFILES";
    std::string zip = testsupport::StoredZip({{"PRICES.TXT", "0000123 000150\r\n"}});

    JobFailuresE2E()
    {
        testsupport::MakeFolders(hostFolder);
        testsupport::MakeFolders(hostfiles);
    }

    // A copy of ZELComms in a folder of its own, beside the real linend and a
    // stand-in named `name` (linend or unzip) that notes its process id once
    // it has started, ignores SIGTERM and sleeps for a minute. Returns the
    // note's path.
    std::string ProgramWithHangingStandIn(const std::string& name)
    {
        const std::string folder = prefix.Root() + "/bin";
        testsupport::MakeFolders(folder);
        fs::copy_file(BinPath("ZELComms"), folder + "/ZELComms");
        if (name != "linend")
            fs::copy_file(BinPath("linend"), folder + "/linend");
        const std::string started = prefix.Root() + "/" + name + ".started";
        WriteFile(folder + "/" + name, "#!/bin/sh\necho $$ > '" + started + ".part'\nmv '" + started + ".part' '" +
                                           started + "'\ntrap '' TERM\nexec sleep 60\n");
        ::chmod((folder + "/" + name).c_str(), 0755);
        program = folder + "/ZELComms";
        return started;
    }

    // Starts the program with the job and, once the stand-in has started,
    // sends SIGTERM; returns the run and how long the end took.
    std::pair<Run, std::chrono::milliseconds> SignalledWhileWaiting(const std::vector<std::string>& job,
                                                                     const std::string& started, bool twice = false)
    {
        std::vector<std::string> args = {"/U", "/MP:1"};
        args.insert(args.end(), job.begin(), job.end());
        Started zel(program, args);
        for (int i = 0; i < 600 && !Exists(started); ++i)
            zel.ReadFor(100);
        EXPECT_TRUE(Exists(started)) << zel.out << zel.err;
        const auto signalled = std::chrono::steady_clock::now();
        zel.Signal(SIGTERM);
        if (twice)
            zel.Signal(SIGINT);  // another kind, so that the two are never merged into one
        Run run;
        run.status = zel.Wait(20000);
        run.out = zel.out;
        run.err = zel.err;
        return {run, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled)};
    }
};

}  // namespace

// A lone byte 4 between two blocks of the download, then a pause: it is
// answered with NAK, the next block shows it was noise, and the batch
// arrives whole. It never cuts the batch short with status 0.
TEST_F(JobFailuresE2E, AStrayEotInADownloadDoesNotCutTheBatch)
{
    WriteFile(mailbox + "/elecinvc", sample);
    StartSim(kOrderHost + " mailbox=" + mailbox + " xfault-stray-eot=4");

    const Run run = Invoices();

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Names(import), kInvoiceFiles);
    EXPECT_EQ(ReadFile(archive + "/elecinvc.txt.tmp"), Padded(sample)) << "every block, once";
    EXPECT_EQ(ReadFile(archive + "/elecinvc.txt"), WithCrLf(Padded(sample)));
    EXPECT_EQ(Occurrences(ProgramBytes(), "ATDT5551234\r"), 1);
}

// The host acknowledges every block of the order but never its EOT: it may
// hold the order, so the order is not archived and never sent again: it is
// kept as "unconfirmed", and the next night's run says so again and sends
// nothing, not even a new order, until a person has moved it away.
TEST_F(JobFailuresE2E, AnOrderWhoseEndIsNeverAcknowledgedIsNeverSentAgain)
{
    const std::string order = "PO ZEL01 240316\r\nLN 0000123 WHOLEMEAL LOAF 800G 0012\r\n";
    WriteFile(import + "/ordrpc01.txt", order);
    StartSim(kOrderHost + " mailbox=" + mailbox + " xfault-eot=never-ack");
    const std::vector<std::string> job = {"/PO", "/MN:5551234", "/CN:zel01", "/CP:secret", "/IP:C:\\IMPORT",
                                          "/AP:C:\\ARCHIVE"};
    const std::string message =
        "ZELComms: Purchase order C:\\IMPORT\\ordrpc01.txt may have reached the host: every block was acknowledged "
        "but not the end of the file. It is kept as C:\\IMPORT\\ordrpc01.txt.unconfirmed and never sent again; ask "
        "the host whether it holds the order, then move that file away. No purchase order is sent until then\n";

    const Run run = ZELComms(job);

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, message);
    EXPECT_EQ(Occurrences(ProgramBytes(), "$$ADD ID=ZEL01"), 1) << "one try";
    EXPECT_EQ(Occurrences(ProgramBytes(), "\x04"), 5) << "EOT five times";
    EXPECT_EQ(Names(import), std::vector<std::string>{"ordrpc01.txt.unconfirmed"});
    EXPECT_EQ(ReadFile(import + "/ordrpc01.txt.unconfirmed"), order);
    EXPECT_FALSE(Exists(archive + "/ordrpc01.txt"));

    // The back office writes the same order again the next day.
    WriteFile(import + "/ordrpc01.txt", order);
    const Run next = ZELComms(job);

    EXPECT_EQ(next.status, 1);
    EXPECT_EQ(next.err, message);
    EXPECT_EQ(Occurrences(ProgramBytes(), "$$ADD ID=ZEL01"), 1) << "no call was made";
}

// A failed upload says why on standard error at every try.
TEST_F(JobFailuresE2E, EveryFailedTryOfAnUploadSaysWhy)
{
    WriteFile(import + "/ordrpc01.txt", "PO ZEL01 240316\r\n");
    StartSim(kOrderHost + " mailbox=" + mailbox + " xfault-cancel-after=1");

    const Run run = ZELComms({"/PO", "/MN:5551234", "/CN:zel01", "/CP:secret", "/IP:C:\\IMPORT", "/AP:C:\\ARCHIVE"});

    EXPECT_EQ(run.status, 1);
    // The host's cancel aborts the remaining tries at their first wait that
    // is not answered at once: how far each gets depends on the line's speed,
    // so the tries are counted where each begins.
    const int tries = Occurrences(run.out, "Opening Comms Port1...\n");
    EXPECT_EQ(tries, 4);
    EXPECT_EQ(Occurrences(run.err, "\n"), tries) << run.err;
    EXPECT_EQ(run.err.rfind("ZELComms: Error Sending ordrpc01.txt by Xmodem.\n", 0), 0u) << run.err;
    EXPECT_TRUE(Exists(import + "/ordrpc01.txt"));
}

// An archive that arrives but cannot be unpacked stays, is named with
// unzip's status on standard error, is not fetched again, and fails the run.
TEST_F(JobFailuresE2E, ACorruptArchiveFailsTheRunWithItsReason)
{
    std::string corrupt = zip;
    corrupt[corrupt.find("0000123")] = '9';  // the member no longer matches its CRC
    WriteFile(hostFolder + "/PRICES.Z01", corrupt);
    StartSim(kHostfileHost + " folder=" + hostFolder);

    const Run run = ZELComms(kHostfileJob);

    EXPECT_EQ(run.status, 1);
    // unzip's own complaint comes first (a started program's standard error is ours).
    EXPECT_NE(run.err.find("ZELComms: Error unpacking C:\\HOSTFILES\\PRICES.zip: unzip exit status 2\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Occurrences(ProgramBytes(), "ATDT5559999\r"), 1) << "the archive did arrive: no new try";
    EXPECT_EQ(ReadFile(hostfiles + "/PRICES.zip"), Padded(corrupt));
}

// A folder the job needs is looked for before the port opens: no call is
// paid for, no try follows.
TEST_F(JobFailuresE2E, AMissingFolderIsReportedBeforeAnyCall)
{
    StartSim(kOrderHost + " mailbox=" + mailbox);
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"/INVOICE", "/MN:5551234", "/CN:zel01", "/CP:secret", "/IP:C:\\NOWHERE", "/AP:C:\\ARCHIVE"},
         "ZELComms: Import folder C:\\NOWHERE\\ does not exist\n"},
        {{"/HOSTFILE", "/HN:5559999", "/HW:pw7", "/HF:prices.z01", "/HP:C:\\NOHOST"},
         "ZELComms: Hostfile folder C:\\NOHOST\\ does not exist\n"},
    };
    for (const auto& [job, said] : cases) {
        const Run run = ZELComms(job);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, said);
    }
    EXPECT_EQ(ProgramBytes(), "") << "the modem was never spoken to";
}

// A host without the file answers the request with text, not XMODEM: the
// receive times out, and the unattended run says so for that try.
TEST_F(JobFailuresE2E, AHostWithoutTheFileMakesEachTrySayWhy)
{
    StartSim(kHostfileHost + " folder=" + hostFolder);
    std::vector<std::string> args = {"/U", "/MP:1"};
    args.insert(args.end(), kHostfileJob.begin(), kHostfileJob.end());
    Started zel(program, args);

    // One try's receive runs out after about 20 s.
    for (int i = 0; i < 40 && zel.err.find('\n') == std::string::npos; ++i)
        zel.ReadFor(1000);
    zel.Signal(SIGTERM);
    EXPECT_EQ(zel.Wait(20000), 1);

    EXPECT_EQ(zel.err.rfind("ZELComms: XMODEM ERROR: Timeout\n", 0), 0u) << zel.err;
    EXPECT_NE(ProgramBytes().find("XXMODEM PRICES.Z01\r"), std::string::npos);
}

// SIGTERM ends the wait for a started program that hangs (and ignores
// SIGTERM itself): it is killed after its grace, the step counts as
// failed, and the run ends within seconds with status 1.
TEST_F(JobFailuresE2E, SigtermEndsTheWaitForAHangingLinend)
{
    WriteFile(mailbox + "/elecinvc", sample);
    StartSim(kOrderHost + " mailbox=" + mailbox);
    const std::string started = ProgramWithHangingStandIn("linend");

    const auto [run, took] = SignalledWhileWaiting(
        {"/INVOICE", "/MN:5551234", "/CN:zel01", "/CP:secret", "/IP:C:\\IMPORT", "/AP:C:\\ARCHIVE"}, started);

    EXPECT_EQ(run.status, 1);
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_NE(run.err.find("ZELComms: Error running "), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(import + "/elecinvc.txt.tmp"), Padded(sample)) << "the raw download is kept";
    EXPECT_EQ(Occurrences(ProgramBytes(), "ATDT5551234\r"), 1);
}

TEST_F(JobFailuresE2E, SigtermEndsTheWaitForAHangingUnzip)
{
    WriteFile(hostFolder + "/PRICES.Z01", zip);
    StartSim(kHostfileHost + " folder=" + hostFolder);
    const std::string started = ProgramWithHangingStandIn("unzip");

    const auto [run, took] = SignalledWhileWaiting(kHostfileJob, started);

    EXPECT_EQ(run.status, 1);
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_NE(run.err.find("ZELComms: Error unpacking C:\\HOSTFILES\\PRICES.zip: The process was stopped."),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadFile(hostfiles + "/PRICES.zip"), Padded(zip));
}

// A second signal ends the program at once, and the started program with it.
TEST_F(JobFailuresE2E, ASecondSignalKillsAHangingLinendToo)
{
    WriteFile(mailbox + "/elecinvc", sample);
    StartSim(kOrderHost + " mailbox=" + mailbox);
    const std::string started = ProgramWithHangingStandIn("linend");

    const auto [run, took] = SignalledWhileWaiting(
        {"/INVOICE", "/MN:5551234", "/CN:zel01", "/CP:secret", "/IP:C:\\IMPORT", "/AP:C:\\ARCHIVE"}, started, true);

    EXPECT_EQ(run.status, 1);
    EXPECT_LT(took, std::chrono::seconds(2)) << "no grace for the stand-in";
    const std::string pid = ReadFile(started).substr(0, ReadFile(started).find('\n'));
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = !Exists("/proc/" + pid + "/cmdline") || ReadFile("/proc/" + pid + "/cmdline").empty();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone) << "the stand-in " << pid << " still runs";
}
