// Our XMODEM engine against lrzsz over a pseudo-terminal: XmodemReceive takes
// files from `sx` (which must answer our NAK with checksum blocks), and
// XmodemSend gives files to `rx -c`. Our side opens COM1, linked to the
// pseudo-terminal's slave. sx has the master as its line; rx has a socket,
// and a relay carries the bytes between it and the master. On a terminal rx
// would flush its line as it exits, often taking its ACK of our EOT with it
// before we have read it; the relay also reads our frames as they pass, and
// can lose some of them on the way.
#include "TestBytes.h"
#include "SharedState.h"
#include "SuiteSettings.h"
#include "TMisc.h"
#include "TempPrefix.h"
#include "serialport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

extern char** environ;

namespace {

using testsupport::Padded;

const std::string EOT(1, 4), CANCEL(5, 24);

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

// Carries bytes both ways between our line (the master) and the program's
// socket until stopped. What we send is read as it passes: a frame is SOH and
// the 132 bytes after it; a frame whose number `lose` picks never reaches the
// program; every other byte (EOT, CAN) goes through at once.
class Relay {
public:
    Relay(int ours, int theirs, std::function<bool(int)> lose)
        : ours_(ours), theirs_(theirs), lose_(std::move(lose)), thread_([this] { Run(); }) {}
    ~Relay() { Stop(); }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // Ends once the line has been quiet for a moment, so that what we wrote
    // last has been carried and read.
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    // The numbers of our frames in order, those lost included.
    std::vector<int> Frames()
    {
        std::lock_guard lock(mutex_);
        return frames_;
    }

    // Every byte we sent outside the frames.
    std::string Between()
    {
        std::lock_guard lock(mutex_);
        return between_;
    }

private:
    static constexpr size_t kFrameLength = 133;

    void Run()
    {
        auto quietSince = std::chrono::steady_clock::now();
        for (;;) {
            pollfd fds[2] = {{ours_, POLLIN, 0}, {theirs_, POLLIN, 0}};
            ::poll(fds, 2, 20);
            bool carried = false;
            char buffer[4096];
            if (fds[0].revents & POLLIN) {
                const ssize_t n = ::read(ours_, buffer, sizeof buffer);
                if (n > 0) {
                    FromUs(std::string(buffer, static_cast<size_t>(n)));
                    carried = true;
                }
            }
            if (fds[1].revents & POLLIN) {
                const ssize_t n = ::read(theirs_, buffer, sizeof buffer);
                if (n > 0) {
                    WriteAll(ours_, std::string(buffer, static_cast<size_t>(n)));
                    carried = true;
                }
            }
            const auto now = std::chrono::steady_clock::now();
            if (carried)
                quietSince = now;
            else if (stop_ && now - quietSince > std::chrono::milliseconds(200))
                return;
        }
    }

    void FromUs(const std::string& bytes)
    {
        std::string passed;
        std::lock_guard lock(mutex_);
        for (const char b : bytes) {
            if (frame_.empty() && b != 1) {
                between_ += b;
                passed += b;
                continue;
            }
            frame_ += b;
            if (frame_.size() < kFrameLength)
                continue;
            const int number = static_cast<unsigned char>(frame_[1]);
            frames_.push_back(number);
            if (!lose_(number))
                passed += frame_;
            frame_.clear();
        }
        WriteAll(theirs_, passed);
    }

    void WriteAll(int fd, std::string bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = fd == theirs_ ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                            : ::write(fd, bytes.data(), bytes.size());
            if (n <= 0)
                return;
            bytes.erase(0, static_cast<size_t>(n));
        }
    }

    int ours_;
    int theirs_;
    std::function<bool(int)> lose_;
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    std::string frame_;
    std::vector<int> frames_;
    std::string between_;
    std::thread thread_;
};

class LrzszLine : public ::testing::Test {
protected:
    testsupport::TempPrefix prefix;
    std::string c = prefix.DriveC();
    std::string work = prefix.Root() + "/peer";
    std::string peerLog = prefix.Root() + "/peer.log";
    std::string savedDrive = TCommon::Tarq.sFilesDrv;
    int master = -1;
    int slave = -1;
    int rxLine[2] = {-1, -1};  // rx's line: [0] the relay's end, [1] rx's
    platform::SerialPort port;

    void SetUp() override
    {
        TCommon::Tarq.sFilesDrv = "C:";
        testsupport::MakeFolders(c + "/IMPORT");
        testsupport::MakeFolders(work);
        char name[256] = {};
        ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, rxLine), 0);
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
        ::close(rxLine[0]);
        ::close(rxLine[1]);
        TCommon::Tarq.sFilesDrv = savedDrive;
    }

    std::string Log() const { return fs::exists(peerLog) ? ReadFile(peerLog) : ""; }
};

class Lrzsz : public LrzszLine, public ::testing::WithParamInterface<size_t> {};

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
    Relay relay(master, rxLine[0], [](int) { return false; });
    Peer rx({"rx", "-c", "-q", "in.bin"}, rxLine[1], work, peerLog);
    ASSERT_TRUE(rx.Started());

    Boxes::RecordingBox status;
    EXPECT_EQ(TMisc::XmodemSend("C:\\IMPORT\\po.txt", &status, 128), TMisc::kSendDone) << status.Text() << "\n"
                                                                                        << Log();
    EXPECT_EQ(status.Text(), "Sent po.txt by Xmodem. Filesize : " + std::to_string(file.size()));
    EXPECT_EQ(rx.Wait(20), 0) << Log();
    EXPECT_EQ(ReadFile(work + "/in.bin"), Padded(file));
    relay.Stop();
    EXPECT_EQ(relay.Between(), EOT) << "one EOT after the blocks, nothing else";
}

INSTANTIATE_TEST_SUITE_P(Sizes, Lrzsz, ::testing::Values(0, 1, 128, 300, 100'000), SizeName);

// Every frame after block 1 is lost on the way to rx. After five tries of
// block 2 we must cancel: an EOT there would have rx keep block 1 as the
// whole file and end well.
TEST_F(LrzszLine, XmodemSendCancelsAFileThatRxCannotHaveWhole)
{
    WriteFile(c + "/IMPORT/po.txt", FileOf(300));
    Relay relay(master, rxLine[0], [](int number) { return number >= 2; });
    Peer rx({"rx", "-c", "-q", "in.bin"}, rxLine[1], work, peerLog);
    ASSERT_TRUE(rx.Started());

    Boxes::RecordingBox status;
    auto end = TMisc::SendEnd::Sent;
    EXPECT_EQ(TMisc::XmodemSend("C:\\IMPORT\\po.txt", &status, 128, &end), TMisc::kSendFailed) << status.Text();
    EXPECT_EQ(end, TMisc::SendEnd::Failed);
    const int exit = rx.Wait(20);
    relay.Stop();
    EXPECT_EQ(relay.Frames(), (std::vector<int>{1, 2, 2, 2, 2, 2}));
    EXPECT_EQ(relay.Between(), CANCEL) << "the cancel sequence, and never an EOT";

    // rx either fails, or ends well with no file or an empty one; never ends
    // well with a file.
    ASSERT_NE(exit, -1) << "rx is still running\n" << Log();
    const std::string kept = work + "/in.bin";
    const int64_t keptSize = fs::exists(kept) ? static_cast<int64_t>(fs::file_size(kept)) : -1;
    EXPECT_TRUE(exit != 0 || keptSize <= 0) << "rx ended well keeping " << keptSize << " bytes\n" << Log();
}
