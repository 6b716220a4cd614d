// UUCP lock files in a folder of the test's own: the name, the HDB form,
// live, stale and unreadable locks of other programs, and a folder that
// takes no file.
#include "TempPrefix.h"
#include "WithoutRoot.h"
#include "uucplock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::UucpLock;
using Outcome = platform::UucpLock::Outcome;

namespace {

// The HDB form is the PID right-aligned in ten characters followed by a newline, so 1234 becomes
// six spaces, "1234" and "\n", 11 bytes in a 16-byte buffer.
std::string HdbText(pid_t pid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// A PID that was a process's and is no more.
pid_t DeadPid()
{
    // The child exits at once, and reaping it with waitpid leaves no process, not even a zombie,
    // holding that PID.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

std::string BinaryPid(pid_t pid)
{
    // These are the raw bytes of an int in host byte order, sizeof(int) long, with no text or
    // newline.
    const int value = pid;
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

class UucpLockTest : public ::testing::Test {
protected:
    testsupport::TempPrefix prefix;
    std::string folder = prefix.Root() + "/lock";
    // This is the name the lock takes for /dev/ttyUSB0, as the UucpLockPath test checks.
    std::string lockFile = folder + "/LCK..ttyUSB0";

    UucpLockTest() { std::filesystem::create_directory(folder); }

    // Unsorted, as the tests only compare against one entry or none.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST(UucpLockPath, IsTheDevicesPathBelowDevWithSlashesAsUnderscores)
{
    // "/dev/" is dropped, remaining slashes become underscores, and "LCK.." is put in front.
    EXPECT_EQ(platform::UucpLockPath("/run/lock", "/dev/ttyUSB0"), "/run/lock/LCK..ttyUSB0");
    EXPECT_EQ(platform::UucpLockPath("/run/lock", "/dev/pts/3"), "/run/lock/LCK..pts_3");
    EXPECT_EQ(platform::UucpLockPath("/var/lock", "/dev/usb/tts/0"), "/var/lock/LCK..usb_tts_0");
}

TEST_F(UucpLockTest, OursIsTheHdbFormUntilReleasedAndNothingElseIsLeft)
{
    UucpLock lock;
    ASSERT_EQ(lock.Take("/dev/ttyUSB0", folder), Outcome::Taken);
    EXPECT_EQ(testsupport::ReadFile(lockFile), HdbText(::getpid()));
    struct stat info {};
    ASSERT_EQ(::stat(lockFile.c_str(), &info), 0);
    // The lock file's permission bits must be exactly 0644.
    EXPECT_EQ(info.st_mode & 0777, 0644u) << "readable by every program that checks it";
    // After Take, the folder holds the lock file and nothing else.
    EXPECT_EQ(Names(), std::vector<std::string>{"LCK..ttyUSB0"}) << "no temporary file stays";

    lock.Release();
    EXPECT_TRUE(Names().empty());
}

// What another program's lock file holds, and what taking the lock does then.
TEST_F(UucpLockTest, AnotherProgramsLockIsHonouredWhileItsProcessLives)
{
    // The parent lives for the whole test, so its PID stands for another program that holds the
    // port.
    const pid_t live = ::getppid();
    const pid_t dead = DeadPid();
    struct Case {
        const char* what;
        std::string text;
        Outcome outcome;
        pid_t owner;
    };
    const Case cases[] = {
        {"a live PID, HDB form (minicom, C-Kermit)", HdbText(live), Outcome::Held, live},
        {"a live PID, no newline", std::to_string(live), Outcome::Held, live},
        {"a live PID as a binary int (old UUCP)", BinaryPid(live), Outcome::Held, live},
        {"a dead PID: stale, replaced by ours", HdbText(dead), Outcome::Taken, 0},
        {"a dead PID as a binary int", BinaryPid(dead), Outcome::Taken, 0},
        {"no PID at all", "modem in use\n", Outcome::Unreadable, 0},
        {"an empty file", "", Outcome::Unreadable, 0},
    };
    // Each case writes the file afresh. Held and Unreadable leave it byte for byte and report the
    // PID found, 0 when there is none, while a dead PID is replaced by ours in HDB form.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteFile(lockFile, c.text);
        UucpLock lock;
        ASSERT_EQ(lock.Take("/dev/ttyUSB0", folder), c.outcome);
        if (c.outcome == Outcome::Taken) {
            EXPECT_EQ(testsupport::ReadFile(lockFile), HdbText(::getpid()));
        } else {
            EXPECT_EQ(lock.Owner(), c.owner);
            EXPECT_EQ(testsupport::ReadFile(lockFile), c.text) << "another program's lock is left alone";
        }
        lock.Release();
        ::unlink(lockFile.c_str());
    }
}

TEST_F(UucpLockTest, CKermitsNameForADeviceInASubfolderIsHonouredWhileItsProcessLives)
{
    UucpLock lock;
    // The lock is named after the device's last component, "3", not "pts_3". Take looks at that
    // name too and is held while its process lives.
    testsupport::WriteFile(folder + "/LCK..3", HdbText(::getppid()));
    EXPECT_EQ(lock.Take("/dev/pts/3", folder), Outcome::Held);
    EXPECT_EQ(lock.Owner(), ::getppid());
    testsupport::WriteFile(folder + "/LCK..3", HdbText(DeadPid()));
    // Once that PID is dead, Take succeeds and writes the lock under its own name, LCK..pts_3.
    EXPECT_EQ(lock.Take("/dev/pts/3", folder), Outcome::Taken);
    EXPECT_EQ(testsupport::ReadFile(folder + "/LCK..pts_3"), HdbText(::getpid()));
}

TEST_F(UucpLockTest, ALockTakenOverByAnotherProgramIsNotRemovedAtRelease)
{
    UucpLock lock;
    ASSERT_EQ(lock.Take("/dev/ttyUSB0", folder), Outcome::Taken);
    // The file now names another PID. Release must read it and leave it in place rather than
    // remove it blindly.
    testsupport::WriteFile(lockFile, HdbText(::getppid()));  // it found ours stale while we were stopped
    lock.Release();
    EXPECT_EQ(testsupport::ReadFile(lockFile), HdbText(::getppid()));
}

TEST_F(UucpLockTest, AFolderThatTakesNoFileSaysWhyAndALiveLockInItStillCounts)
{
    UucpLock lock;
    // A folder that does not exist gives NotWritable, and Error keeps the errno, here ENOENT.
    EXPECT_EQ(lock.Take("/dev/ttyUSB0", prefix.Root() + "/no-such-folder"), Outcome::NotWritable);
    EXPECT_EQ(lock.Error(), ENOENT);

    // A folder only root may write in, as a shop's user meets it.
    testsupport::WriteFile(lockFile, HdbText(DeadPid()));
    // The folder is 0755, so only its owner may create or remove entries. A stale lock in it can
    // be seen, but not replaced, by anyone else.
    ASSERT_EQ(::chmod(prefix.Root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    const auto outcome = testsupport::RunWithoutRootsPowers([&] {
        UucpLock stale;
        const Outcome o = stale.Take("/dev/ttyUSB0", folder);
        // The outcome's number and the error's text come back as one string, so a mismatch shows
        // both.
        return std::to_string(static_cast<int>(o)) + " " + std::strerror(stale.Error());
    });
    // This is checked only when the test runs as root, since only then is the folder's owner
    // someone other than the user who tries.
    if (outcome && ::geteuid() == 0) {
        EXPECT_EQ(*outcome, std::to_string(static_cast<int>(Outcome::NotWritable)) + " " + std::strerror(EACCES))
            << "a stale lock it may not remove";
    }
    testsupport::WriteFile(lockFile, HdbText(::getppid()));
    // A live lock is read before anything is written, so Held is reported even where nothing may
    // be written.
    const auto held = testsupport::RunWithoutRootsPowers([&] {
        UucpLock live;
        return std::to_string(static_cast<int>(live.Take("/dev/ttyUSB0", folder)));
    });
    if (held) {
        EXPECT_EQ(*held, std::to_string(static_cast<int>(Outcome::Held))) << "looked at before anything is written";
    }
}

}  // namespace
