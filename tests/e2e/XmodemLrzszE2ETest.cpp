// Our XMODEM engine against lrzsz over a pseudo-terminal: XmodemReceive takes
// files from `sx` (which must answer our NAK with checksum blocks), and
// XmodemSend gives files to `rx -c`. Our side opens COM1, linked to the
// pseudo-terminal's slave; the lrzsz program has the master as its line.
#include "TestBytes.h"
#include "SharedState.h"
#include "SuiteSettings.h"
#include "TMisc.h"
#include "TempPrefix.h"
#include "serialport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

extern char** environ;

namespace {

using testsupport::Padded;

// A started lrzsz program whose standard input and output are the line.
class Peer {
public:
    Peer(const std::vector<std::string>& args, int line, const std::string& workDir, const std::string& logPath)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, line, 0);
        posix_spawn_file_actions_adddup2(&actions, line, 1);
        posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Peer()
    {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool Started() const { return pid_ > 0; }

    // The exit status, or -1 when it is still running after `seconds`.
    int Wait(int seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

class Lrzsz : public ::testing::TestWithParam<size_t> {
protected:
    testsupport::TempPrefix prefix;
    std::string c = prefix.DriveC();
    std::string work = prefix.Root() + "/peer";
    std::string peerLog = prefix.Root() + "/peer.log";
    std::string savedDrive = TCommon::Tarq.sFilesDrv;
    int master = -1;
    int slave = -1;
    platform::SerialPort port;

    void SetUp() override
    {
        TCommon::Tarq.sFilesDrv = "C:";
        testsupport::MakeFolders(c + "/IMPORT");
        testsupport::MakeFolders(work);
        char name[256] = {};
        ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        fs::create_symlink(name, prefix.Prefix() + "/dosdevices/com1");
        port.SetCommPort(1);
        port.SetSettings("38400,N,8,1");
        port.SetPortOpen(true);
        modZELComms::ActiveComm = &port;
        modZELComms::AbortRequested = false;
    }
    void TearDown() override
    {
        modZELComms::ActiveComm = nullptr;
        if (port.PortOpen())
            port.SetPortOpen(false);
        ::close(master);
        ::close(slave);
        TCommon::Tarq.sFilesDrv = savedDrive;
    }

    std::string Log() const { return fs::exists(peerLog) ? ReadFile(peerLog) : ""; }
};

std::string FileOf(size_t length) { return testsupport::FileOf(length, 12345); }

std::string SizeName(const ::testing::TestParamInfo<size_t>& info) { return std::to_string(info.param) + "Bytes"; }

}  // namespace

TEST_P(Lrzsz, XmodemReceiveTakesAFileFromSx)
{
    const std::string file = FileOf(GetParam());
    WriteFile(work + "/out.bin", file);
    Peer sx({"sx", "-q", "out.bin"}, master, work, peerLog);
    ASSERT_TRUE(sx.Started());

    std::string path = "C:\\IMPORT\\elecinvc.txt.tmp";
    Boxes::RecordingBox status;
    EXPECT_EQ(TMisc::XmodemReceive(path, &status), TMisc::kReceived) << status.Text() << "\n" << Log();
    EXPECT_EQ(sx.Wait(20), 0) << Log();
    EXPECT_EQ(ReadFile(c + "/IMPORT/elecinvc.txt.tmp"), Padded(file));
}

TEST_P(Lrzsz, XmodemSendGivesAFileToRxWithCrc)
{
    const std::string file = FileOf(GetParam());
    WriteFile(c + "/IMPORT/po.txt", file);
    Peer rx({"rx", "-c", "-q", "in.bin"}, master, work, peerLog);
    ASSERT_TRUE(rx.Started());

    Boxes::RecordingBox status;
    EXPECT_EQ(TMisc::XmodemSend("C:\\IMPORT\\po.txt", &status, 128), TMisc::kSendDone) << status.Text() << "\n"
                                                                                        << Log();
    EXPECT_EQ(status.Text(), "Sent po.txt by Xmodem. Filesize : " + std::to_string(file.size()));
    EXPECT_EQ(rx.Wait(20), 0) << Log();
    EXPECT_EQ(ReadFile(work + "/in.bin"), Padded(file));
}

INSTANTIATE_TEST_SUITE_P(Sizes, Lrzsz, ::testing::Values(0, 1, 128, 300, 100'000), SizeName);
