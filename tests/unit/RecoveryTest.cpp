// The invoice call taking up what an earlier run left in the import folder
// before it dials: a raw download, a partial one, a converted batch, a split
// cut short, temporaries of a killed run; and a leftover that cannot be
// completed, which keeps the call from being made, run after run.
#include "DialZEL.h"
#include "StartUp.h"
#include "TransactionFixture.h"
#include "folderlock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using testsupport::ReadFile;
using testsupport::WithCrLf;
using testsupport::WriteFile;
using transactiontest::PopUp;
using transactiontest::kInvoices;
using transactiontest::kInvoice12345;
using transactiontest::kInvoice67890;

namespace fs = std::filesystem;

namespace {

const std::string kConverted = WithCrLf(kInvoices);

using Files = std::map<std::string, std::string>;

class RecoveryTest : public transactiontest::TransactionFixture {
protected:
    RecoveryTest()
    {
        settings.JobMode = 1;
        Use(settings);
        port.open = false;
        host.listing = "Error - No Files Available";  // the host has nothing new
    }

    std::string import = c + "/IMPORT";
    std::string archive = c + "/ARCHIVE";

    Files Contents(const std::string& folder) const
    {
        Files files;
        for (const std::string& name : Names(folder))
            files[name] = ReadFile(folder + "/" + name);
        return files;
    }

    bool Dialled() const { return !port.sets.empty(); }
};

}  // namespace

// What the import folder holds when the run starts, against what it holds
// after, what reached the archive, and what the command box said. Every one
// of these is taken up, and the call is then made.
TEST_F(RecoveryTest, WhatAnEarlierRunLeftIsCompletedBeforeTheCall)
{
    struct Case {
        const char* what;
        Files before;
        Files after;
        std::vector<std::string> archived;
        std::string note;  // the last command before the port opens; empty: none
    };
    const std::string recovered = " from an earlier run of C:\\IMPORT\\elecinvc.txt";
    const std::vector<Case> cases = {
        {"a whole raw download, killed during linend",
         {{"elecinvc.txt.tmp", kInvoices}},
         {{"12345.inv", kInvoice12345}, {"67890.inv", kInvoice67890}},
         {"elecinvc.txt", "elecinvc.txt.tmp"},
         "Recovered 2 invoices" + recovered},
        {"a raw download converted, but not yet archived",
         {{"elecinvc.txt.tmp", kInvoices}, {"elecinvc.txt", kConverted}},
         {{"12345.inv", kInvoice12345}, {"67890.inv", kInvoice67890}},
         {"elecinvc.txt", "elecinvc.txt.tmp"},
         "Recovered 2 invoices" + recovered},
        {"a converted batch never split",
         {{"elecinvc.txt", kConverted}},
         {{"12345.inv", kInvoice12345}, {"67890.inv", kInvoice67890}},
         {"elecinvc.txt"},
         "Recovered 2 invoices" + recovered},
        // The back office has imported and removed the first invoice since.
        {"a split cut short after its first invoice",
         {{"elecinvc.txt", kConverted}, {"elecinvc.txt.split", "12345.inv\n"}},
         {{"67890.inv", kInvoice67890}},
         {"elecinvc.txt"},
         "Recovered 1 invoice" + recovered},
        {"a split cut short while its record grew",
         {{"elecinvc.txt", kConverted}, {"elecinvc.txt.split", "12345.inv\n6789"}},
         {{"67890.inv", kInvoice67890}},
         {"elecinvc.txt"},
         "Recovered 1 invoice" + recovered},
        {"a split cut short after its last invoice",
         {{"elecinvc.txt", kConverted}, {"elecinvc.txt.split", "12345.inv\n67890.inv\n"}},
         {},
         {"elecinvc.txt"},
         "Recovered 0 invoices" + recovered},
        {"a partial download",
         {{"elecinvc.txt.tmp.part", "half a download"}},
         {},
         {},
         "Removed 1 temporary files left by an earlier run"},
        {"the temporaries of a killed linend and split, beside a file of the shop's",
         {{".linend-Ab12Cd", "half converted"},
          {".67890.inv.part", "half an invoice"},
          {"elecinvc.txt.split.new", "12345.inv\n"},
          {"notes.txt", "the shop's own"}},
         {{"notes.txt", "the shop's own"}},
         {},
         "Removed 3 temporary files left by an earlier run"},
        {"a record whose batch was archived", {{"elecinvc.txt.split", "12345.inv\n"}}, {}, {}, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        fs::remove_all(import);
        fs::remove_all(archive);
        testsupport::MakeFolders(import);
        for (const auto& [name, bytes] : k.before)
            WriteFile(import + "/" + name, bytes);
        port.sets.clear();
        const size_t from = form.command.History().size();

        EXPECT_EQ(frmZELComms::DialZEL(form, &form.status), 0);

        EXPECT_TRUE(Dialled());
        EXPECT_EQ(Contents(import), k.after);
        EXPECT_EQ(fs::exists(archive) ? Names(archive) : std::vector<std::string>{}, k.archived);
        if (!k.archived.empty() && k.archived[0] == "elecinvc.txt") {
            EXPECT_EQ(ReadFile(archive + "/elecinvc.txt"), kConverted);
        }
        const std::vector<std::string> shown(form.command.History().begin() + static_cast<long>(from),
                                             form.command.History().end());
        const auto opening = std::find(shown.begin(), shown.end(), "Opening Comms Port1...");
        ASSERT_NE(opening, shown.end());
        const std::string before = opening == shown.begin() ? "" : *(opening - 1);
        EXPECT_EQ(before, k.note);
        EXPECT_TRUE(popUps.empty()) << popUps[0].text;
        EXPECT_FALSE(form.press.fileLeftBehind);
    }
}

// A leftover that cannot be completed stays as it is for a person to look
// at; no call is made (a new batch would need the same names), the run
// fails, and every later run says so again until it is dealt with.
TEST_F(RecoveryTest, ALeftoverThatCannotBeCompletedKeepsTheCallFromBeingMadeRunAfterRun)
{
    struct Case {
        const char* what;
        Files before;
        bool convertedNameTaken;  // linend cannot write its output over a folder
        std::string reason;       // the start of the failed step's report
    };
    const std::vector<Case> cases = {
        {"a raw download whose conversion fails again", {{"elecinvc.txt.tmp", kInvoices}}, true, "Error running \r\n"},
        {"a batch with a progress record of another batch",
         {{"elecinvc.txt", kConverted}, {"elecinvc.txt.split", "55555.inv\n"}},
         false,
         "Error splitting C:\\IMPORT\\elecinvc.txt: its progress record lists 55555.inv where the batch holds "
         "12345.inv"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        fs::remove_all(import);
        testsupport::MakeFolders(import);
        for (const auto& [name, bytes] : k.before)
            WriteFile(import + "/" + name, bytes);
        if (k.convertedNameTaken)
            testsupport::MakeFolders(import + "/elecinvc.txt");
        const Files left = Contents(import);
        for (int night = 1; night <= 2; ++night) {
            SCOPED_TRACE(night);
            popUps.clear();
            port.sets.clear();
            form.press = {};
            form.captions.clear();

            frmZELComms::cmdDial_Click(form);

            EXPECT_FALSE(Dialled());
            ASSERT_EQ(popUps.size(), 1u);
            const std::string head = "The batch C:\\IMPORT\\elecinvc.txt that an earlier run left could not be "
                                     "completed, so no call was made: ";
            EXPECT_EQ(popUps[0].style, 16);
            EXPECT_EQ(popUps[0].text.substr(0, head.size() + k.reason.size()), head + k.reason) << popUps[0].text;
            EXPECT_EQ(Contents(import), left);
            EXPECT_EQ(form.captions.size(), 2u) << "one try only";
            EXPECT_EQ(modZELComms::ExitStatus(form.press, false, false), 1);
        }
    }
}

// In an unattended run the recovery is said on standard error too, where
// the scheduler's log keeps it.
TEST_F(RecoveryTest, AnUnattendedRunSaysWhatItRecoveredOnStandardError)
{
    settings.Unattended = true;
    Use(settings);
    WriteFile(import + "/elecinvc.txt", kConverted);

    testing::internal::CaptureStderr();
    EXPECT_EQ(frmZELComms::DialZEL(form, &form.status), 0);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(err, "unit_tests: Recovered 2 invoices from an earlier run of C:\\IMPORT\\elecinvc.txt\n");
    EXPECT_EQ(Contents(import), (Files{{"12345.inv", kInvoice12345}, {"67890.inv", kInvoice67890}}));
}

// Another run working in the import folder (a person's run beside the
// scheduled one): this run neither touches its files nor dials.
TEST_F(RecoveryTest, AnImportFolderInUseByAnotherRunIsLeftAlone)
{
    WriteFile(import + "/.linend-Ab12Cd", "the other run's conversion");
    platform::FolderLock other("C:\\IMPORT\\");
    ASSERT_EQ(other.state(), platform::FolderLock::State::kHeld);
    // flock is per open file: a second open of the folder in this process
    // meets the lock as another process would.

    frmZELComms::cmdDial_Click(form);

    EXPECT_FALSE(Dialled());
    EXPECT_EQ(popUps, (std::vector<PopUp>{{16, "Import folder C:\\IMPORT\\ is in use by another run"}}));
    EXPECT_TRUE(testsupport::Exists(import + "/.linend-Ab12Cd"));
    EXPECT_EQ(modZELComms::ExitStatus(form.press, false, false), 1);
}
