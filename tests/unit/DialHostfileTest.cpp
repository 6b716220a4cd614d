// The hostfile call against a scripted modem and hostfile host: the
// dialogue, the archive received and unpacked by the system's unzip into the
// hostfile folder (which becomes the current folder), the failure endings
// of its three prompts, a failed receive and archives that cannot be unpacked.
#include "DialZEL.h"
#include "StoredZip.h"
#include "TransactionFixture.h"
#include "diskspace.h"
#include "hooks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>

using testsupport::Exists;
using testsupport::StoredZip;
using testsupport::ReadFile;
using testsupport::WriteFile;
using transactiontest::PopUp;

namespace {

class DialHostfileTest : public transactiontest::TransactionFixture {
protected:
    std::string hostFolder = c + "/HOST FILES";
    std::string archive = StoredZip({{"prices/PRICES.TXT", "new prices\r\n"}, {"NOTE.TXT", "read me\r\n"}});

    DialHostfileTest()
    {
        testsupport::MakeFolders(hostFolder);
        settings.JobMode = 4;
        settings.HostfilePhoneNumber = "5550000";
        settings.HostfilePassword = "HFPASS";
        settings.HostfileName = "DATA.Z01";
        settings.HostfilePath = "C:\\HOST FILES\\";
        Use(settings);
        port.open = false;
        host.hostfile = true;
        host.file = archive;
    }

    int32_t Call() { return frmZELComms::DialZEL(form, &form.status); }
};

}  // namespace

TEST_F(DialHostfileTest, TheHostFileIsReceivedAndUnpackedIntoTheHostfileFolder)
{
    WriteFile(hostFolder + "/PRICES.TXT", "old prices");

    EXPECT_EQ(Call(), 0);

    // The dialogue, then only the receiver's NAK and ACKs: no log-off.
    ASSERT_GE(port.outputs.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(port.outputs.begin(), port.outputs.begin() + 6),
              (std::vector<std::string>{"ATE0V1\r", "ATE0\r", "ATDT5550000\r", "HFPASS\r", "\x03",
                                        "XXMODEM DATA.Z01\r"}));
    for (size_t i = 6; i < port.outputs.size(); ++i)
        EXPECT_TRUE(port.outputs[i] == "\x15" || port.outputs[i] == "\x06") << i;
    EXPECT_EQ(form.command.History(),
              (std::vector<std::string>{"Opening Comms Port1...", "Initialising Modem ...", "Initialising Modem ...",
                                        "Dialing Phone Number :5550000...", "Waiting for <Password:> Message ...",
                                        "Waiting for <Ready> Message ...", "Waiting for <Command> Message ...",
                                        "Receiving : C:\\HOST FILES\\DATA.zip", "Connection Closed."}));
    EXPECT_TRUE(Shown(form.status, "Unzipping received file..."));
    EXPECT_EQ(form.status.Text(), "Hang up.");
    EXPECT_FALSE(port.open);
    EXPECT_TRUE(popUps.empty());

    // The archive stays beside its members, each unpacked without its folder
    // (over the file there before), and the folder stays the current one.
    EXPECT_EQ(ReadFile(hostFolder + "/DATA.zip").substr(0, archive.size()), archive);
    EXPECT_EQ(ReadFile(hostFolder + "/PRICES.TXT"), "new prices\r\n");
    EXPECT_EQ(ReadFile(hostFolder + "/NOTE.TXT"), "read me\r\n");
    EXPECT_FALSE(Exists(hostFolder + "/prices"));
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(hostFolder));
}

TEST_F(DialHostfileTest, EachMissingPromptEndsTheCallWithItsOwnStatus)
{
    struct Case {
        const char* what;
        void (*script)(testsupport::ScriptedModem&);
        std::string message;
        std::string status;
        size_t linesSent;
    };
    const Case cases[] = {
        {"no password prompt", [](testsupport::ScriptedModem& m) { m.hostfilePrompt = "Passwort:"; },
         "Password Request not Received: \r\nPasswort:", "Password Request not Received: Aborted!", 3},
        {"password refused", [](testsupport::ScriptedModem& m) { m.hostfilePassword = "OTHER"; },
         "READY message not Received: ", "READY message not Received: ", 4},
        {"no command question", [](testsupport::ScriptedModem& m) { m.commandQuestion = "command?"; },
         "Command message not Received: \r\ncommand? ", "Command message not Received: ", 5},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        testsupport::ScriptedModem scripted;
        scripted.hostfile = true;
        scripted.file = archive;
        t.script(scripted);
        scripted.Attach(port);
        port.outputs.clear();
        popUps.clear();

        EXPECT_EQ(Call(), frmZELComms::kCallNotCompleted);

        EXPECT_EQ(popUps, (std::vector<PopUp>{{16, t.message}}));
        EXPECT_EQ(port.outputs.size(), t.linesSent) << "nothing is sent after the failure";
        EXPECT_FALSE(port.open);
        EXPECT_EQ(form.status.Text(), t.status);
        EXPECT_EQ(form.command.Text(), "");
        EXPECT_FALSE(Exists(hostFolder + "/DATA.zip"));
    }
}

TEST_F(DialHostfileTest, AFailedReceiveLeavesNoArchiveAndTheCallUncompleted)
{
    host.corruptFirstBlock = true;

    EXPECT_EQ(Call(), frmZELComms::kCallNotCompleted);

    EXPECT_TRUE(Names(hostFolder).empty());
    EXPECT_FALSE(Shown(form.status, "Unzipping received file..."));
    EXPECT_EQ(form.command.Text(), "Connection Closed.");
    EXPECT_EQ(form.status.Text(), "Hang up.");
    EXPECT_FALSE(port.open);
}

// An archive that arrived but cannot be unpacked stays in the folder and is
// reported; the call completed (no further try fetches it again), but the
// run ends with a failure status.
TEST_F(DialHostfileTest, AnArchiveThatCannotBeUnpackedStaysAndIsReported)
{
    std::string badCrc = archive;
    badCrc[badCrc.find("new prices")] = 'N';  // a member whose bytes no longer match its CRC
    const std::string emptyFolder = prefix.Root() + "/empty";
    testsupport::MakeFolders(emptyFolder);
    struct Case {
        const char* what;
        std::string file;
        std::string path;  // PATH while unzip is looked for
        std::optional<platform::DiskSpace> space;
        std::string why;   // the start of what follows "Error unpacking <archive>: "
    };
    const uint64_t MB = 1024 * 1024;
    const Case cases[] = {
        {"not a zip archive", "this is not a zip archive", "", {}, "not a zip archive (its directory cannot be read)"},
        {"a member whose CRC is wrong", badCrc, "", {}, "unzip exit status "},
        {"no unzip on the PATH", archive, emptyFolder, {}, "unzip.exe: No such file or directory"},
        {"members that would take the disk below its floor", archive, "", platform::DiskSpace{64 * MB + 20, 1000 * MB},
         "its members take 21 bytes, which would leave less than 64 MB free on the disk of C:\\HOST FILES\\"},
    };
    const std::string savedPath = std::getenv("PATH");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::filesystem::remove_all(hostFolder);
        testsupport::MakeFolders(hostFolder);
        testsupport::ScriptedModem scripted;
        scripted.hostfile = true;
        scripted.file = k.file;
        scripted.Attach(port);
        popUps.clear();
        form.press = {};
        if (!k.path.empty())
            ::setenv("PATH", k.path.c_str(), 1);
        platform::Hooks disk;
        // The hostfile folder's disk; the receiver asks about the archive itself.
        disk.diskSpace = [&](const std::string& hostPath) {
            return hostPath == hostFolder ? k.space : std::nullopt;
        };
        platform::ScopedHooks fakeDisk(disk);

        EXPECT_EQ(Call(), 0) << "the archive arrived";
        ::setenv("PATH", savedPath.c_str(), 1);

        ASSERT_EQ(popUps.size(), 1u);
        EXPECT_EQ(popUps[0].style, 16);
        const std::string head = "Error unpacking C:\\HOST FILES\\DATA.zip: ";
        EXPECT_EQ(popUps[0].text.rfind(head + k.why, 0), 0u) << popUps[0].text;
        EXPECT_TRUE(form.press.fileLeftBehind);
        EXPECT_TRUE(Exists(hostFolder + "/DATA.zip")) << "the archive stays";
        if (k.file != badCrc) {  // unzip writes a member before it finds its CRC wrong
            EXPECT_EQ(Names(hostFolder), (std::vector<std::string>{"DATA.zip"})) << "nothing unpacked";
        }
        EXPECT_EQ(form.status.Text(), "Hang up.");
    }
}
