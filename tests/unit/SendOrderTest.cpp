// The purchase-order job against a scripted order host: the file sent by
// XMODEM-CRC and moved into the archive, a failed transfer that leaves it in
// place, the missing prompts; and, in the whole call, which file is the
// purchase order and what a missing one does to the call and the press.
#include "DialZEL.h"
#include "TransactionFixture.h"
#include "Transactions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::WriteFile;
using transactiontest::Padded;
using transactiontest::PopUp;

namespace {

const std::string kOrder = std::string(300, 'P') + "\r\nEND\r\n";
const std::string kAddLine = "$$ADD ID=LOGON BATCHID=ordrpc01 XMIT=Y\r";

class SendOrderTest : public transactiontest::TransactionFixture {
protected:
    SendOrderTest() { WriteFile(c + "/IMPORT/ordrpc01.txt", kOrder); }

    int32_t Send(std::string localFile = "C:\\IMPORT\\ordrpc01.txt")
    {
        host.StartLoggedIn();
        std::string batchName = "ordrpc01";
        return frmZELComms::SendOrder(form, batchName, localFile);
    }
};

// The whole call, from a closed port.
class PurchaseOrderCallTest : public SendOrderTest {
protected:
    PurchaseOrderCallTest()
    {
        settings.JobMode = 2;
        Use(settings);
        port.open = false;
    }
};

}  // namespace

TEST_F(SendOrderTest, TheOrderIsSentAndMovedIntoTheArchive)
{
    EXPECT_EQ(Send(), 0);

    EXPECT_EQ(host.commands, (std::vector<std::string>{"\r", "setx\r", kAddLine}));
    EXPECT_EQ(host.uploaded, Padded(kOrder));
    EXPECT_EQ(host.eots, 1);
    EXPECT_EQ(form.command.History(),
              (std::vector<std::string>{"Seting Xmodem Protocol ...", "Initiating Send...C:\\IMPORT\\ordrpc01.txt",
                                        "Sending File...C:\\IMPORT\\ordrpc01.txt",
                                        "File Sent OK! :C:\\IMPORT\\ordrpc01.txt"}));
    EXPECT_TRUE(Names(c + "/IMPORT").empty());
    EXPECT_EQ(ReadFile(c + "/ARCHIVE/ordrpc01.txt"), kOrder);
    // One second to read the last step, without processing events.
    EXPECT_EQ(clock.steps.back(), "sleep 1000");
    EXPECT_TRUE(port.open) << "left open for the call to log off";
    EXPECT_TRUE(popUps.empty());
}

TEST_F(SendOrderTest, AFailedTransferLeavesTheOrderInPlace)
{
    host.replies[kAddLine] = "\r\nno room\r\ncmd>";  // the host never starts receiving

    EXPECT_EQ(Send(), 1);

    EXPECT_EQ(ReadFile(c + "/IMPORT/ordrpc01.txt"), kOrder);
    EXPECT_TRUE(Names(c + "/ARCHIVE").empty());
    EXPECT_EQ(form.command.Text(), "Sending File...C:\\IMPORT\\ordrpc01.txt");
    // The sender's own report; the job adds none.
    EXPECT_EQ(popUps, (std::vector<PopUp>{{0, "Timed out waiting for Sending computer..."}}));
}

TEST_F(SendOrderTest, AMissingPromptHangsUpWithoutAnnouncingTheUpload)
{
    for (const bool unattended : {false, true}) {
        SCOPED_TRACE(unattended ? "unattended" : "attended");
        testsupport::ScriptedModem silent;
        silent.replies["setx\r"] = "\r\nsetx?";
        silent.StartLoggedIn();
        silent.Attach(port);
        port.open = true;
        settings.Unattended = unattended;
        Use(settings);
        const int64_t start = clock.now;

        testing::internal::CaptureStderr();
        std::string batchName = "ordrpc01";
        std::string localFile = "C:\\IMPORT\\ordrpc01.txt";
        EXPECT_EQ(frmZELComms::SendOrder(form, batchName, localFile), 1);
        const std::string err = testing::internal::GetCapturedStderr();

        EXPECT_GE(clock.now - start, 31 * 730) << "count 30";
        EXPECT_LT(clock.now - start, 31 * 730 + 3000) << "count 30";
        EXPECT_EQ(silent.commands, (std::vector<std::string>{"\r", "setx\r"}));
        EXPECT_FALSE(port.open);
        EXPECT_EQ(form.command.Text(), "");
        EXPECT_EQ(form.status.Text(), "");
        EXPECT_TRUE(Exists(c + "/IMPORT/ordrpc01.txt"));
        if (unattended) {
            EXPECT_EQ(popUps.size(), 1u) << "only the attended try shows one";
            EXPECT_EQ(err, "unit_tests: Command Prompt not Received:  setx?\n");
        } else {
            EXPECT_EQ(popUps, (std::vector<PopUp>{{16, "Command Prompt not Received: \r\nsetx?"}}));
            EXPECT_EQ(err, "");
        }
    }
}

TEST_F(PurchaseOrderCallTest, TheImportFoldersOrderIsSentWhenNoFileIsNamed)
{
    EXPECT_EQ(frmZELComms::DialZEL(form, &form.status), 0);

    EXPECT_EQ(host.commands, (std::vector<std::string>{"setx\r", "\r", "setx\r", kAddLine, "$$logoff\r"}));
    EXPECT_EQ(host.uploaded, Padded(kOrder));
    EXPECT_EQ(ReadFile(c + "/ARCHIVE/ordrpc01.txt"), kOrder);
    EXPECT_FALSE(port.open);
}

TEST_F(PurchaseOrderCallTest, TheFileNamedOnTheCommandLineIsSent)
{
    testsupport::MakeFolders(c + "/PO");
    WriteFile(c + "/PO/order 7.txt", "the named order");
    settings.SendFileArg = "C:\\PO\\order 7.txt";
    Use(settings);

    EXPECT_EQ(frmZELComms::DialZEL(form, &form.status), 0);

    EXPECT_EQ(host.uploaded, Padded("the named order"));
    EXPECT_EQ(ReadFile(c + "/ARCHIVE/order 7.txt"), "the named order");
    EXPECT_EQ(ReadFile(c + "/IMPORT/ordrpc01.txt"), kOrder) << "the import folder's order is not touched";
}

TEST_F(PurchaseOrderCallTest, AMissingOrderEndsThePressAtOnceWithoutOpeningThePort)
{
    settings.SendFileArg = "C:\\PO\\missing.txt";
    Use(settings);

    frmZELComms::cmdDial_Click(form);

    EXPECT_TRUE(port.sets.empty()) << "the port is never opened";
    EXPECT_TRUE(port.outputs.empty());
    const std::string message = "Purchase order file C:\\PO\\missing.txt does not exist";
    EXPECT_EQ(popUps, (std::vector<PopUp>{{16, message}})) << "one try only";
    EXPECT_EQ(form.command.Text(), message);
    EXPECT_EQ(form.captions.size(), 2u) << "one try, then the saved caption";
    EXPECT_TRUE(form.press.pressed);
    EXPECT_FALSE(form.press.completed);
    EXPECT_EQ(modZELComms::ExitStatus(form.press, false, false), 1);
}

// Every block acknowledged but never the EOT: the host may hold the order,
// so it is neither archived (it was not confirmed) nor sent again, by a
// further try or by a later run (it could reach the host twice). It keeps
// every later order back until a person has moved it away.
TEST_F(PurchaseOrderCallTest, AnOrderWhoseEndIsNeverAcknowledgedIsNeverSentAgain)
{
    host.acknowledgesEot = false;
    const std::string message =
        "Purchase order C:\\IMPORT\\ordrpc01.txt may have reached the host: every block was acknowledged but not the "
        "end of the file. It is kept as C:\\IMPORT\\ordrpc01.txt.unconfirmed and never sent again; ask the host "
        "whether it holds the order, then move that file away. No purchase order is sent until then";

    frmZELComms::cmdDial_Click(form);

    EXPECT_EQ(host.uploaded, Padded(kOrder));
    EXPECT_EQ(host.eots, 5);
    EXPECT_EQ(std::count(host.commands.begin(), host.commands.end(), kAddLine), 1) << "one try only";
    EXPECT_EQ(form.captions.size(), 2u) << "one try, then the saved caption";
    EXPECT_EQ(popUps, (std::vector<PopUp>{{48, message}}));
    EXPECT_EQ(Names(c + "/IMPORT"), std::vector<std::string>{"ordrpc01.txt.unconfirmed"});
    EXPECT_EQ(ReadFile(c + "/IMPORT/ordrpc01.txt.unconfirmed"), kOrder);
    EXPECT_TRUE(Names(c + "/ARCHIVE").empty());
    EXPECT_EQ(modZELComms::ExitStatus(form.press, false, false), 1);

    // The next night the back office has written a new order.
    WriteFile(c + "/IMPORT/ordrpc01.txt", "the next order");
    popUps.clear();
    port.sets.clear();
    form.press = {};

    frmZELComms::cmdDial_Click(form);

    EXPECT_TRUE(port.sets.empty()) << "the port is never opened";
    EXPECT_EQ(popUps, (std::vector<PopUp>{{16, message}}));
    EXPECT_EQ(modZELComms::ExitStatus(form.press, false, false), 1);

    // A person has asked the host and moved the unconfirmed order away.
    std::filesystem::remove(c + "/IMPORT/ordrpc01.txt.unconfirmed");
    host.acknowledgesEot = true;
    host.uploaded.clear();
    popUps.clear();
    form.press = {};

    frmZELComms::cmdDial_Click(form);

    EXPECT_EQ(host.uploaded, Padded("the next order"));
    EXPECT_TRUE(popUps.empty());
    EXPECT_EQ(modZELComms::ExitStatus(form.press, false, false), 0);
}

// The order is out of the way of any further send the moment the host has
// acknowledged its end. One whose archiving fails stays as "<order>.sent",
// which no run sends: the next run archives it (and sends nothing while it
// cannot), and only then sends the new order.
TEST_F(PurchaseOrderCallTest, ASentOrderIsNeverSentAgainWhenItCannotBeArchived)
{
    settings.ArchivePath = "Q:\\ARCHIVE\\";  // no such drive
    Use(settings);

    frmZELComms::cmdDial_Click(form);

    EXPECT_EQ(host.uploaded, Padded(kOrder));
    EXPECT_EQ(popUps, (std::vector<PopUp>{{48, "Purchase order C:\\IMPORT\\ordrpc01.txt was sent but could not be "
                                               "archived: it is kept as C:\\IMPORT\\ordrpc01.txt.sent and "
                                               "archived by the next run"}}));
    EXPECT_EQ(Names(c + "/IMPORT"), std::vector<std::string>{"ordrpc01.txt.sent"});
    EXPECT_EQ(modZELComms::ExitStatus(form.press, false, false), 0) << "the order went";

    // The next night: a new order, and the archive still out of reach.
    WriteFile(c + "/IMPORT/ordrpc01.txt", "the next order");
    host.uploaded.clear();
    popUps.clear();
    port.sets.clear();
    form.press = {};

    frmZELComms::cmdDial_Click(form);

    EXPECT_TRUE(port.sets.empty()) << "the port is never opened";
    EXPECT_EQ(popUps, (std::vector<PopUp>{{16, "Purchase order C:\\IMPORT\\ordrpc01.txt was sent but could not be "
                                               "archived: it is kept as C:\\IMPORT\\ordrpc01.txt.sent, and no "
                                               "purchase order is sent until it has been archived"}}));
    EXPECT_EQ(modZELComms::ExitStatus(form.press, false, false), 1);

    // The archive is back: the sent order is archived under its own name,
    // and only the new one goes to the host.
    settings.ArchivePath = "C:\\ARCHIVE\\";
    Use(settings);
    popUps.clear();
    form.press = {};

    frmZELComms::cmdDial_Click(form);

    EXPECT_EQ(host.uploaded, Padded("the next order"));
    EXPECT_TRUE(Names(c + "/IMPORT").empty());
    const std::vector<std::string> archived = Names(c + "/ARCHIVE");
    ASSERT_EQ(archived.size(), 2u);
    EXPECT_EQ(ReadFile(c + "/ARCHIVE/ordrpc01.txt"), kOrder);
    EXPECT_EQ(ReadFile(c + "/ARCHIVE/" + archived[1]), "the next order") << archived[1];
    const std::vector<std::string>& shown = form.command.History();
    EXPECT_NE(std::find(shown.begin(), shown.end(),
                        "Archived purchase order C:\\IMPORT\\ordrpc01.txt, sent by an earlier run"),
              shown.end());
    EXPECT_TRUE(popUps.empty());
    EXPECT_EQ(modZELComms::ExitStatus(form.press, false, false), 0);
}

// A folder the job writes into must be there, and writable, before the
// port opens; otherwise the press ends at once, naming it.
TEST_F(PurchaseOrderCallTest, AJobsMissingFolderEndsThePressWithoutOpeningThePort)
{
    struct Case {
        const char* what;
        int jobMode;
        std::string importPath, hostfilePath;
        std::string message;
        bool needsNonRoot;  // root may write into any folder
    };
    testsupport::MakeFolders(c + "/LOCKED");
    WriteFile(c + "/LOCKED/ordrpc01.txt", kOrder);
    std::filesystem::permissions(c + "/LOCKED", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const std::vector<Case> cases = {
        {"no import folder", 1, "C:\\NOWHERE\\", "", "Import folder C:\\NOWHERE\\ does not exist", false},
        {"an import folder on a missing drive", 1, "Q:\\IMPORT\\", "", "Import folder Q:\\IMPORT\\ does not exist",
         false},
        {"no hostfile folder", 4, "C:\\IMPORT\\", "C:\\HOST\\", "Hostfile folder C:\\HOST\\ does not exist", false},
        {"an import folder without write permission", 1, "C:\\LOCKED\\", "",
         "Import folder C:\\LOCKED\\ is not writable", true},
        // A sent order is renamed where it stands.
        {"a purchase order in a folder without write permission", 2, "C:\\LOCKED\\", "",
         "Purchase order folder C:\\LOCKED\\ is not writable", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.needsNonRoot && ::geteuid() == 0)
            continue;
        settings.JobMode = k.jobMode;
        settings.ImportPath = k.importPath;
        settings.HostfilePath = k.hostfilePath;
        Use(settings);
        popUps.clear();
        form.captions.clear();

        frmZELComms::cmdDial_Click(form);

        EXPECT_TRUE(port.sets.empty()) << "the port is never opened";
        EXPECT_EQ(popUps, (std::vector<PopUp>{{16, k.message}})) << "one try only";
        EXPECT_EQ(form.command.Text(), k.message);
        EXPECT_EQ(form.captions.size(), 2u);
        EXPECT_EQ(modZELComms::ExitStatus(form.press, false, false), 1);
    }
}

TEST_F(PurchaseOrderCallTest, AnUnattendedCallSaysWhichOrderIsMissingOnStandardError)
{
    std::filesystem::remove(c + "/IMPORT/ordrpc01.txt");
    settings.Unattended = true;
    Use(settings);

    testing::internal::CaptureStderr();
    EXPECT_EQ(frmZELComms::DialZEL(form, &form.status), frmZELComms::kNoFurtherTry);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "unit_tests: Purchase order file C:\\IMPORT\\ordrpc01.txt does not exist\n");
    EXPECT_TRUE(popUps.empty());
    EXPECT_TRUE(port.sets.empty());
}
