// Every invoice exactly once, as a shop meets the night that goes wrong: the
// built ZELComms killed with SIGKILL while it splits, while linend converts
// and while it downloads, and a split that runs out of room. The back
// office moves every ".inv" file away between runs; the next run must have
// delivered each invoice of the batch, byte for byte, at most one of them
// twice and none empty or cut.
#include "JobsFixture.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <sys/stat.h>

using namespace jobse2e;

namespace {

// A batch as the host writes it (Unix line ends): `count` invoices numbered
// from 10000, each of two detail lines; `bigLines` more lines in the one
// numbered `big`.
std::string Batch(int count, int big = -1, int bigLines = 0)
{
    std::string text = "TH0001ZEL HOST ELECTRONIC INVOICES  RUN 240315 0602\n"
                       "FHINVOICING           ZEL01 240315 0001\n";
    for (int k = 0; k < count; ++k) {
        const std::string number = std::to_string(10000 + k);
        text += "FD" + number + "24031400000 STORE 0017 CUSTOMER 004211 DELIVERY 240313\n";
        text += "FD" + number + "24031400001 ITEM 0000123 WHOLEMEAL LOAF 800G    QTY 0004\n";
        for (int line = 0; k == big && line < bigLines; ++line)
            text += "FD" + number + "24031400002 ITEM 0000456 MILK SEMI-SKIMMED 2L   QTY 0001 LINE " +
                    std::to_string(line) + "\n";
        text += "TT" + number + " 000002\n";
    }
    return text;
}

// Each invoice's file as the split writes it, by its file name.
std::map<std::string, std::string> InvoicesOf(const std::string& batch)
{
    std::map<std::string, std::string> invoices;
    const std::string crlf = WithCrLf(batch);
    const size_t heads = crlf.find("FD");
    std::string current;
    for (size_t at = heads; at < crlf.size();) {
        const size_t end = crlf.find("\r\n", at) + 2;
        const std::string line = crlf.substr(at, end - at);
        if (line.rfind("TT", 0) == 0) {
            current.clear();
        } else if (line.substr(13, 5) == "00000") {
            current = line.substr(2, 5) + ".inv";
            invoices[current] = crlf.substr(0, heads) + line;
        } else if (!current.empty()) {
            invoices[current] += line;
        }
        at = end;
    }
    return invoices;
}

class ExactlyOnceE2E : public JobsE2E {
protected:
    std::string taken = prefix.Root() + "/taken";  // where the back office puts what it imported
    std::multimap<std::string, std::string> delivered;

    ExactlyOnceE2E() { testsupport::MakeFolders(taken); }

    // The back office: takes every ".inv" file out of the import folder.
    void Import()
    {
        for (const std::string& name : Names(import)) {
            if (name.size() > 4 && name.substr(name.size() - 4) == ".inv") {
                delivered.emplace(name, ReadFile(import + "/" + name));
                fs::remove(import + "/" + name);
            }
        }
    }

    // Every invoice of the batch delivered whole; at most one twice; nothing else.
    void ExpectDeliveredOnce(const std::map<std::string, std::string>& invoices)
    {
        int twice = 0;
        for (const auto& [name, bytes] : invoices) {
            const auto [first, last] = delivered.equal_range(name);
            const auto times = std::distance(first, last);
            EXPECT_GE(times, 1) << name << " never delivered";
            EXPECT_LE(times, 2) << name;
            twice += times == 2;
            for (auto it = first; it != last; ++it)
                EXPECT_TRUE(it->second == bytes) << name << " is not whole (" << it->second.size() << " bytes)";
        }
        EXPECT_LE(twice, 1) << "invoices delivered twice";
        EXPECT_EQ(delivered.size(), invoices.size() + static_cast<size_t>(twice));
    }

    // Starts ZELComms on the invoice job, unattended.
    std::unique_ptr<Started> StartInvoices(const std::string& programPath)
    {
        return std::make_unique<Started>(programPath, std::vector<std::string>{
                                                          "/U", "/MP:1", "/INVOICE", "/MN:5551234", "/CN:zel01",
                                                          "/CP:secret", "/IP:C:\\IMPORT", "/AP:C:\\ARCHIVE"});
    }

    // Waits, reading its output, until `done` holds (false after 60 s).
    static bool Until(Started& program, const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            program.ReadFor(1);
        return done();
    }

    // The next night's run: the host has nothing new, the leftover is taken up.
    void NextNightDelivers(const std::map<std::string, std::string>& invoices)
    {
        if (!sim)
            StartSim(kOrderHost + " mailbox=" + mailbox + " once=yes");
        const Run run = Invoices();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("ZELComms: Recovered "), std::string::npos) << run.err;
        EXPECT_NE(run.out.find("No Files available\n"), std::string::npos) << run.out;
        Import();
        ExpectDeliveredOnce(invoices);
        EXPECT_EQ(Names(import), std::vector<std::string>{}) << "no temporary, record or batch is left";
        EXPECT_TRUE(Exists(archive + "/elecinvc.txt"));
    }
};

}  // namespace

// Killed while it splits a converted batch that an earlier night left (a few
// thousand invoices): the invoices in place are whole, and the next run goes
// on from where the split stopped.
TEST_F(ExactlyOnceE2E, AKillDuringTheSplitLosesAndDoublesNoInvoice)
{
    const std::string batch = Batch(5000);
    WriteFile(import + "/elecinvc.txt", WithCrLf(batch));
    testsupport::MakeFolders(mailbox + "/delivered");
    WriteFile(mailbox + "/delivered/elecinvc", batch);  // fetched on the night that was cut short

    const auto first = StartInvoices(program);
    ASSERT_TRUE(Until(*first, [&] { return Exists(import + "/10100.inv"); })) << first->err;
    first->Signal(SIGKILL);
    first->Wait(10000);

    ASSERT_TRUE(Exists(import + "/elecinvc.txt")) << "the kill came after the split: use a larger batch";
    ASSERT_TRUE(Exists(import + "/elecinvc.txt.split"));
    Import();
    NextNightDelivers(InvoicesOf(batch));
}

// Killed, with linend, while linend converts the download: the raw download
// is whole, linend's hidden output is cut. The next run removes that,
// converts the download again and delivers the batch.
TEST_F(ExactlyOnceE2E, AKillDuringTheConversionLosesAndDoublesNoInvoice)
{
    const std::string batch = Batch(40);
    WriteFile(mailbox + "/elecinvc", batch);
    StartSim(kOrderHost + " mailbox=" + mailbox + " once=yes");
    // A linend that has begun its output, as the real one does, and stops there.
    const std::string folder = prefix.Root() + "/bin";
    testsupport::MakeFolders(folder);
    fs::copy_file(BinPath("ZELComms"), folder + "/ZELComms");
    const std::string started = prefix.Root() + "/linend.started";
    WriteFile(folder + "/linend", "#!/bin/sh\ntemp=$(mktemp '" + import + "/.linend-XXXXXX')\n"
                                  "head -c 100 '" + import + "/elecinvc.txt.tmp' > \"$temp\"\n"
                                  "echo $$ > '" + started + ".part'\nmv '" + started + ".part' '" + started +
                                  "'\nexec sleep 60\n");
    ::chmod((folder + "/linend").c_str(), 0755);

    const auto first = StartInvoices(folder + "/ZELComms");
    ASSERT_TRUE(Until(*first, [&] { return Exists(started); })) << first->err;
    first->Signal(SIGKILL);
    ::kill(std::stoi(ReadFile(started)), SIGKILL);
    first->Wait(10000);

    ASSERT_EQ(ReadFile(import + "/elecinvc.txt.tmp"), Padded(batch));
    ASSERT_EQ(Names(import).size(), 2u) << testing::PrintToString(Names(import));  // and linend's temporary
    NextNightDelivers(InvoicesOf(batch));
}

// Killed while it downloads: the partial download never takes the name of a
// whole one. The next run deletes it and fetches the batch again.
TEST_F(ExactlyOnceE2E, AKillDuringTheDownloadLosesAndDoublesNoInvoice)
{
    const std::string batch = Batch(40);
    WriteFile(mailbox + "/elecinvc", batch);
    StartSim(kOrderHost + " mailbox=" + mailbox + " once=yes");

    const auto first = StartInvoices(program);
    const std::string part = import + "/elecinvc.txt.tmp.part";
    ASSERT_TRUE(Until(*first, [&] { return Exists(part) && fs::file_size(part) >= 1024; })) << first->err;
    first->Signal(SIGKILL);
    first->Wait(10000);

    EXPECT_EQ(Names(import), std::vector<std::string>{"elecinvc.txt.tmp.part"});
    const Run second = Invoices();

    EXPECT_EQ(second.status, 0) << second.err;
    Import();
    ExpectDeliveredOnce(InvoicesOf(batch));
    EXPECT_EQ(Names(import), std::vector<std::string>{});
}

// A split that runs out of room (here: a limit on the size of a file, which
// the fourth invoice exceeds) fails the run before any call, leaves no half
// invoice where the back office looks, and the next run with room goes on.
TEST_F(ExactlyOnceE2E, ASplitThatRunsOutOfRoomLeavesNoHalfInvoiceAndIsCompletedLater)
{
    const std::string batch = Batch(10, 3, 400);  // invoice 10003 is about 30 KB
    WriteFile(import + "/elecinvc.txt", WithCrLf(batch));
    testsupport::MakeFolders(mailbox + "/delivered");
    WriteFile(mailbox + "/delivered/elecinvc", batch);

    // 16 blocks of 512 bytes; writing beyond fails with EFBIG instead of a signal.
    Started first("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 16; exec \"$0\" \"$@\"", program, "/U", "/MP:1",
                              "/INVOICE", "/MN:5551234", "/CN:zel01", "/CP:secret", "/IP:C:\\IMPORT",
                              "/AP:C:\\ARCHIVE"});
    EXPECT_EQ(first.Wait(60000), 1) << first.err;

    EXPECT_NE(first.err.find("ZELComms: The batch C:\\IMPORT\\elecinvc.txt that an earlier run left could not be "
                             "completed, so no call was made: Error splitting C:\\IMPORT\\elecinvc.txt: "),
              std::string::npos)
        << first.err;
    EXPECT_NE(first.err.find("File too large"), std::string::npos) << first.err;
    EXPECT_EQ(Names(import), (std::vector<std::string>{"10000.inv", "10001.inv", "10002.inv", "elecinvc.txt",
                                                       "elecinvc.txt.split"}));
    Import();
    NextNightDelivers(InvoicesOf(batch));
}
