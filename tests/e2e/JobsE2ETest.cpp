// The jobs as a shop runs them: the built ZELComms, unattended and without a
// display, in a temporary machine folder, against the simulator's order host
// (a mailbox folder of batches) and hostfile host, checked through the
// simulator's transcript, the files on disk, the event log, standard error
// and the exit status.
#include "JobsFixture.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <filesystem>
#include <optional>

using namespace jobse2e;

// The nightly run: one call fetches the batch, converts it, keeps the raw
// download in the archive, splits it into .inv files and archives it.
TEST_F(JobsE2E, TheInvoiceBatchIsFetchedConvertedArchivedAndSplit)
{
    WriteFile(mailbox + "/elecinvc", sample);
    StartSim(kOrderHost + " mailbox=" + mailbox);

    const Run run = Invoices();

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ProgramBytes().substr(0, ProgramBytes().find(kRequestLine) + kRequestLine.size()),
              kLogon + "\rsetx\r" + kDirLine + kRequestLine);
    EXPECT_EQ(Occurrences(ProgramBytes(), "$$logoff\r"), 1);
    EXPECT_EQ(Names(import), kInvoiceFiles);
    EXPECT_EQ(Names(archive), (std::vector<std::string>{"elecinvc.txt", "elecinvc.txt.tmp"}));
    EXPECT_EQ(ReadFile(archive + "/elecinvc.txt.tmp"), Padded(sample));
    EXPECT_EQ(ReadFile(archive + "/elecinvc.txt"), WithCrLf(Padded(sample)));
    // The invoice without its TT line runs to the end of the batch, padding left out.
    const std::string last = ReadFile(import + "/10245.inv");
    EXPECT_EQ(last.substr(0, 4), "TH00");
    EXPECT_EQ(last.substr(last.size() - 2), "\r\n");
    EXPECT_EQ(last.find('\x1a'), std::string::npos);
    const size_t heads = sample.find('\n', sample.find('\n') + 1) + 1;  // the TH and FH lines
    EXPECT_EQ(ReadFile(import + "/12INV.inv").rfind(WithCrLf(sample.substr(0, heads)) + "FD  12 24031500000", 0), 0u);
    EXPECT_EQ(LogRecords(), 0);
}

// No batch waiting ("Error - No Files Available", in mixed case) and a
// directory-only run: three lines and the listing, nothing fetched; both
// calls complete.
TEST_F(JobsE2E, NoFilesAndDirectoryOnlyFetchNothing)
{
    struct Case {
        const char* name;
        bool batchWaiting;
        std::vector<std::string> job;
        std::string lastLine;
    } cases[] = {
        {"no files", false, {"/INVOICE"}, kDirLine},
        {"directory only", true, {"/L"}, "$$DIR ID=ZEL01 BATCHID=* FLAGS=!T\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(mailbox);
        testsupport::MakeFolders(mailbox);
        if (c.batchWaiting)
            WriteFile(mailbox + "/elecinvc", sample);
        StartSim(kOrderHost + " mailbox=" + mailbox);
        std::vector<std::string> job = c.job;
        for (const char* s : {"/MN:5551234", "/CN:zel01", "/CP:secret", "/IP:C:\\IMPORT", "/AP:C:\\ARCHIVE"})
            job.push_back(s);

        const Run run = ZELComms(job);
        sim.reset();

        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ProgramBytes(), kLogon + "\rsetx\r" + c.lastLine + "$$logoff\r");
        EXPECT_EQ(Names(import), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(archive));
        if (!c.batchWaiting) {
            EXPECT_NE(run.out.find("No Files available\n"), std::string::npos) << run.out;
        }
    }
}

// The first download breaks off mid-transfer (a corrupted block): nothing
// of it is left, the call is tried again, and the second try fetches the
// batch whole.
TEST_F(JobsE2E, ADownloadThatFailsMidTransferIsTriedAgain)
{
    WriteFile(mailbox + "/elecinvc", sample);
    StartSim(kOrderHost + " mailbox=" + mailbox + " xfault-corrupt=3 xfault-times=1");

    const Run run = Invoices();

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Occurrences(ProgramBytes(), "ATDT5551234\r"), 2);
    EXPECT_EQ(Occurrences(ProgramBytes(), kRequestLine), 2);
    EXPECT_EQ(Occurrences(run.out, "Opening Comms Port1...\n"), 2);
    EXPECT_EQ(Names(import), kInvoiceFiles);
    EXPECT_EQ(ReadFile(archive + "/elecinvc.txt.tmp"), Padded(sample));
    EXPECT_EQ(LogRecords(), 0);
}

// A conversion that fails (the converted file's name is taken by a folder)
// keeps the raw download and fails the run without a new try. Once the
// obstacle is gone, the next run first delivers that download's invoices,
// then fetches the host's new batch; neither archive copy of the converted
// batches replaces the other.
TEST_F(JobsE2E, AFailedConversionKeepsTheDownloadAndTheNextRunDeliversItFirst)
{
    WriteFile(mailbox + "/elecinvc", sample);
    StartSim(kOrderHost + " mailbox=" + mailbox + " once=yes");
    testsupport::MakeFolders(import + "/elecinvc.txt");

    const Run first = Invoices();

    EXPECT_EQ(first.status, 1);
    EXPECT_NE(first.err.find("ZELComms: Error running"), std::string::npos) << first.err;
    EXPECT_EQ(Occurrences(ProgramBytes(), "ATDT5551234\r"), 1) << "no new try";
    EXPECT_EQ(ReadFile(import + "/elecinvc.txt.tmp"), Padded(sample));

    // A person removes the folder; the host has a new batch the next night.
    fs::remove(import + "/elecinvc.txt");
    const std::string tomorrow = sample.substr(0, sample.find("FD")) + "FD1029924031600000 STORE 0017 ANOTHER DAY\n";
    WriteFile(mailbox + "/elecinvc", tomorrow);

    const Run second = Invoices();

    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err.rfind("ZELComms: Recovered 4 invoices from an earlier run of C:\\IMPORT\\elecinvc.txt\n", 0),
              0u)
        << second.err;
    std::vector<std::string> invoices = kInvoiceFiles;
    invoices.push_back("10299.inv");
    std::sort(invoices.begin(), invoices.end());
    EXPECT_EQ(Names(import), invoices);
    EXPECT_EQ(ReadFile(archive + "/elecinvc.txt"), WithCrLf(Padded(sample))) << "the first night's batch";
    EXPECT_EQ(ReadFile(archive + "/elecinvc.txt.tmp"), Padded(tomorrow));
    const std::vector<std::string> archived = Names(archive);
    ASSERT_EQ(archived.size(), 3u) << testing::PrintToString(archived);
    EXPECT_EQ(ReadFile(archive + "/" + archived[2]), WithCrLf(Padded(tomorrow))) << archived[2];
}

// A purchase order goes to the host's mailbox byte for byte and into the
// archive; when the archive holds an order of that name already, the new one
// is archived under a stamped name and the old one stays.
TEST_F(JobsE2E, APurchaseOrderIsSentAndArchived)
{
    const std::string order = "PO ZEL01 240316\r\nLN 0000123 WHOLEMEAL LOAF 800G 0012\r\nLN 0000456 MILK 0006\r\n";
    testsupport::MakeFolders(archive);
    WriteFile(archive + "/ordrpc01.txt", "last week's order\r\n");
    WriteFile(import + "/ordrpc01.txt", order);
    StartSim(kOrderHost + " mailbox=" + mailbox);

    const Run run = ZELComms({"/PO", "/MN:5551234", "/CN:zel01", "/CP:secret", "/IP:C:\\IMPORT", "/AP:C:\\ARCHIVE"});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(ProgramBytes().find("$$ADD ID=ZEL01 BATCHID=ordrpc01"), std::string::npos) << ProgramBytes();
    const std::vector<std::string> added = Names(mailbox + "/added");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(ReadFile(mailbox + "/added/" + added[0]), order);
    EXPECT_FALSE(Exists(import + "/ordrpc01.txt"));
    const std::vector<std::string> archived = Names(archive);
    ASSERT_EQ(archived.size(), 2u) << testing::PrintToString(archived);
    EXPECT_EQ(ReadFile(archive + "/ordrpc01.txt"), "last week's order\r\n");
    const std::string stamped = archived[0] == "ordrpc01.txt" ? archived[1] : archived[0];
    EXPECT_EQ(stamped.rfind("ordrpc01", 0), 0u);
    EXPECT_EQ(stamped.size(), std::string("ordrpc01YYMMDD_HHMM.txt").size());
    EXPECT_EQ(ReadFile(archive + "/" + stamped), order);
}

// A second signal ends the program at once, also where it lets no events
// in: the second's pause after a sent order. The port is hung up all the same.
TEST_F(JobsE2E, ASecondSignalEndsTheProgramAtOnceEvenWhereNoEventsAreTakenIn)
{
    WriteFile(import + "/ordrpc01.txt", "PO ZEL01 240316\r\n");
    StartSim(kOrderHost + " mailbox=" + mailbox);
    Started zel(BinPath("ZELComms"), {"/U", "/MP:1", "/PO", "/MN:5551234", "/CN:zel01", "/CP:secret",
                                      "/IP:C:\\IMPORT", "/AP:C:\\ARCHIVE"});
    ASSERT_TRUE(zel.WaitForOutput("File Sent OK! :", 60000)) << zel.out << zel.err;
    const auto pauseSeen = std::chrono::steady_clock::now();

    zel.Signal(SIGTERM);
    zel.Signal(SIGINT);  // another kind, so that the two are never merged into one
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(zel.Wait(10000), 1);

    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::milliseconds(600));
    const auto hungUp = [](const std::vector<zelsim::TranscriptRecord>& records) {
        return std::count_if(records.begin(), records.end(),
                             [](const auto& r) { return r.who == "event" && r.bytes == "hangup"; });
    };
    EXPECT_EQ(hungUp(zelsim::WaitForTranscript(
                  transcript, [&](const auto& records) { return hungUp(records) > 0; }, 5000)),
              1)
        << "the port was closed";
    // Its exclusive mode was cleared too: a pseudo-terminal would keep it
    // and refuse the next run (unless it runs as root).
    const int line = ::open((prefix.Prefix() + "/dosdevices/com1").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(line, 0);
    int exclusive = -1;
    EXPECT_EQ(::ioctl(line, TIOCGEXCL, &exclusive), 0);
    ::close(line);
    EXPECT_EQ(exclusive, 0);
    // And its UUCP lock file is gone, so minicom or the next run may take the port.
    EXPECT_FALSE(Exists(LockFileOf(sim->DevicePath())));
    sim.reset();
    // Only a machine too busy to send the signals within the pause lets the call go on to log off.
    if (signalled - pauseSeen < std::chrono::milliseconds(500)) {
        EXPECT_EQ(zel.out.find("Connection Closed."), std::string::npos) << "ended in the pause: " << zel.out;
        EXPECT_EQ(ProgramBytes().find("$$logoff"), std::string::npos);
    }
}

// The hostfile call: password, READY, ETX, Command?, XXMODEM; the archive
// arrives in the hostfile folder and is unpacked there with the folder names inside it dropped.
TEST_F(JobsE2E, AHostFileIsFetchedAndUnpackedIntoItsFolder)
{
    const std::string hostFolder = prefix.Root() + "/hostfiles";
    testsupport::MakeFolders(hostFolder);
    const std::string zip =
        testsupport::StoredZip({{"prices/PRICES.TXT", "0000123 000150\r\n"}, {"NOTE.TXT", "new prices\r\n"}});
    WriteFile(hostFolder + "/PRICES.Z01", zip);
    testsupport::MakeFolders(prefix.DriveC() + "/HOSTFILES");
    StartSim("5559999 connect host=hostfile folder=" + hostFolder + " password=PW7");

    const Run run = ZELComms({"/HOSTFILE", "/HN:5559999", "/HW:pw7", "/HF:prices.z01", "/HP:C:\\HOSTFILES"});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "unzip's listing is no alarm: it goes to standard output";
    EXPECT_NE(run.out.find("PRICES.TXT"), std::string::npos) << run.out;
    const std::string sent = ProgramBytes();
    EXPECT_EQ(sent.substr(0, sent.find("XXMODEM PRICES.Z01\r") + 19),
              "ATE0V1\rATE0\rATDT5559999\rPW7\r\x03XXMODEM PRICES.Z01\r");
    EXPECT_EQ(sent.find("$$logoff"), std::string::npos);
    const std::string folder = prefix.DriveC() + "/HOSTFILES";
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"NOTE.TXT", "PRICES.TXT", "PRICES.zip"}));
    EXPECT_EQ(ReadFile(folder + "/PRICES.TXT"), "0000123 000150\r\n");
    EXPECT_EQ(ReadFile(folder + "/PRICES.zip"), Padded(zip));
}
