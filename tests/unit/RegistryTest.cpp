// The registry file hklm.reg: its REGEDIT4 text, letter case, error codes,
// reads that change nothing, unparseable files, concurrent writers.
#include "TempPrefix.h"
#include "registry.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
using testsupport::TempPrefix;

namespace {

// Key path under HKEY_LOCAL_MACHINE used by most tests; creating it also brings Software and
// Software\Tarq into the file.
const std::string kKey = "Software\\Tarq\\Settings";

// Each test has its own TempPrefix, and the hive hklm.reg is expected directly under that prefix.
class Registry : public ::testing::Test {
protected:
    TempPrefix prefix;
    std::string hive = prefix.Prefix() + "/hklm.reg";

    // Creates the key, kKey by default, and expects code 0.
    RegKey Created(const std::string& path = kKey)
    {
        RegKey key;
        EXPECT_EQ(RegCreateKey(path, key), 0);
        return key;
    }
    // Opens the key for query only, expecting 0, then reads one value and checks its code against
    // expectRc. The value is returned as the query left it.
    RegValue Query(const std::string& path, const std::string& name, int expectRc = 0)
    {
        RegKey key;
        RegValue value;
        EXPECT_EQ(RegOpenKey(path, kKeyQueryValue, key), 0) << path;
        EXPECT_EQ(RegQueryValue(key, name, value), expectRc) << name;
        return value;
    }
    // Takes the hive's modification time to the nanosecond, so a rewrite that writes identical
    // bytes still shows.
    timespec Mtime() const
    {
        struct stat st {};
        ::stat(hive.c_str(), &st);
        return st.st_mtim;
    }
};

// Sz wraps RegSzBytes, which adds a trailing NUL, as the cases show: "a\r\nb" is stored as
// 61,0d,0a,62,00. Dword wraps RegDwordBytes.
RegValue Sz(const std::string& text) { return {kRegSz, RegSzBytes(text)}; }
RegValue Dword(uint32_t n) { return {kRegDword, RegDwordBytes(n)}; }

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

TEST_F(Registry, EveryTypeIsStoredFaithfullyInItsRegeditForm)
{
    struct Case {
        std::string name;
        RegValue value;
        std::string line;
    };
    // A string with a trailing NUL is written quoted, with backslash and quote escaped. One with a
    // line break, no NUL or an inner NUL falls back to hex(1). A four-byte DWORD gives eight
    // lowercase hex digits, so 30 is 0000001e, while a short one falls back to hex(4). Other types
    // use hex(n) with n the type number in hex, and an empty name is written as @.
    const std::vector<Case> cases = {
        {"Text", Sz("C:\\Tarq"), "\"Text\"=\"C:\\\\Tarq\""},
        {"Quote", Sz("say \"hi\""), "\"Quote\"=\"say \\\"hi\\\"\""},
        {"Empty", Sz(""), "\"Empty\"=\"\""},
        {"Eight bit", Sz("caf\xE9\t!"), "\"Eight bit\"=\"caf\xE9\t!\""},
        {"Two lines", Sz("a\r\nb"), "\"Two lines\"=hex(1):61,0d,0a,62,00"},
        {"No NUL", {kRegSz, "ab"}, "\"No NUL\"=hex(1):61,62"},
        {"Inner NUL", {kRegSz, std::string("a\0b\0", 4)}, "\"Inner NUL\"=hex(1):61,00,62,00"},
        {"Number", Dword(30), "\"Number\"=dword:0000001e"},
        {"All ones", Dword(0xFFFFFFFF), "\"All ones\"=dword:ffffffff"},
        {"Short dword", {kRegDword, std::string("\x01\x02", 2)}, "\"Short dword\"=hex(4):01,02"},
        {"Expand", {kRegExpandSz, RegSzBytes("%PATH%")}, "\"Expand\"=hex(2):25,50,41,54,48,25,00"},
        {"Multi", {kRegMultiSz, std::string("a\0b\0\0", 5)}, "\"Multi\"=hex(7):61,00,62,00,00"},
        {"Binary", {kRegBinary, std::string("\x00\xff\x10", 3)}, "\"Binary\"=hex:00,ff,10"},
        {"No bytes", {kRegBinary, ""}, "\"No bytes\"=hex:"},
        {"Qword", {kRegQword, std::string(8, '\x7f')}, "\"Qword\"=hex(b):7f,7f,7f,7f,7f,7f,7f,7f"},
        {"None", {kRegNone, "x"}, "\"None\"=hex(0):78"},
        {"Odd type", {0x1234, ""}, "\"Odd type\"=hex(1234):"},
        {"back\\sl\"ash", Sz("v"), "\"back\\\\sl\\\"ash\"=\"v\""},
        {"", Sz("default"), "@=\"default\""},
    };
    // All values are set first. The file is then read once, each expected line must appear whole
    // between newlines, and each value must read back equal.
    const RegKey key = Created();
    for (const Case& c : cases)
        ASSERT_EQ(RegSetValue(key, c.name, c.value), 0) << c.name;

    const std::string text = testsupport::ReadFile(hive);
    for (const Case& c : cases) {
        EXPECT_NE(text.find("\n" + c.line + "\n"), std::string::npos) << c.line << "\nin\n" << text;
        EXPECT_EQ(Query(kKey, c.name), c.value) << "read back: " << c.name;
    }
    // The file opens with REGEDIT4 and a blank line. Each parent key gets its own empty section,
    // and Text comes first because it was written first.
    EXPECT_EQ(text.rfind("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n\n[HKEY_LOCAL_MACHINE\\Software\\Tarq]\n\n"
                         "[HKEY_LOCAL_MACHINE\\Software\\Tarq\\Settings]\n\"Text\"=",
                         0),
              0u)
        << "a created key brings its parents, and values follow in the order first written:\n"
        << text;
}

TEST_F(Registry, ReadsAHandWrittenFileWithCrLfCommentsAndContinuedLines)
{
    // This hand-written file uses CR LF, a comment, blanks after a section header, an upper-case
    // DWORD prefix with a short number and a hex list continued by a backslash. It also holds two
    // names that differ only in letter case.
    testsupport::WriteFile(hive,
                           "REGEDIT4\r\n\r\n"
                           "; written by hand\r\n"
                           "[HKEY_LOCAL_MACHINE\\Software\\Tarq\\Settings]  \r\n"
                           "\"FilesPath\"=\"D:\\\\Files\"\r\n"
                           "\"Version\"=DWORD:1E\r\n"
                           "\"List\"=hex(7):41,00,\\\r\n"
                           "  42,00,00\r\n"
                           "@=hex:FF\r\n"
                           "\"version\"=dword:00000002\r\n");
    EXPECT_EQ(Query(kKey, "filespath"), Sz("D:\\Files"));
    EXPECT_EQ(Query(kKey, "VERSION"), Dword(2)) << "a value given twice: the later one wins";
    // The continued hex(7) line joins to 41,00,42,00,00, the bytes "A\0B\0\0".
    EXPECT_EQ(Query(kKey, "List"), (RegValue{kRegMultiSz, std::string("A\0B\0\0", 5)}));
    EXPECT_EQ(Query(kKey, ""), (RegValue{kRegBinary, "\xff"}));
}

TEST_F(Registry, KeysAndNamesAreFoundInAnyCaseAndKeepTheFirstSpelling)
{
    // The second create and set use other letter case. The value becomes 1, but the file keeps the
    // spelling first written, and no upper-case SOFTWARE appears.
    ASSERT_EQ(RegSetValue(Created(), "Reset Backorders", Dword(0)), 0);
    RegKey key;
    ASSERT_EQ(RegCreateKey("SOFTWARE\\tarq\\SETTINGS", key), 0);
    ASSERT_EQ(RegSetValue(key, "RESET BACKORDERS", Dword(1)), 0);

    EXPECT_EQ(Query("software\\TARQ\\settings", "reset backorders"), Dword(1));
    const std::string text = testsupport::ReadFile(hive);
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Tarq\\Settings]\n\"Reset Backorders\"=dword:00000001\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("SOFTWARE"), std::string::npos) << text;
}

TEST_F(Registry, ErrorCodes)
{
    RegKey key;
    RegValue value;
    // Missing keys, even below an existing key, and missing values give 2. Access that does not
    // match the operation gives 5, and a value name holding a line break gives 87.
    EXPECT_EQ(RegOpenKey(kKey, kKeyQueryValue, key), 2) << "missing key";
    const RegKey created = Created();
    EXPECT_EQ(RegOpenKey(kKey + "\\Deeper", kKeyQueryValue, key), 2) << "missing key below an existing one";
    EXPECT_EQ(RegQueryValue(created, "Missing", value), 2) << "missing value";

    ASSERT_EQ(RegOpenKey(kKey, kKeyQueryValue, key), 0);
    EXPECT_EQ(RegSetValue(key, "X", Dword(1)), 5) << "a key opened for query only is not written";
    ASSERT_EQ(RegOpenKey(kKey, kKeyWrite, key), 0);
    EXPECT_EQ(RegQueryValue(key, "X", value), 5) << "a key opened for writing is not read";
    EXPECT_EQ(RegSetValue(key, "Line\nbreak", Dword(1)), 87);

    // A path that is empty, starts or ends with a backslash, has two backslashes in a row or holds
    // a line break gives 161, for open and create alike.
    for (const std::string bad : {"", "\\Software", "Software\\\\Tarq", "Software\\", "Soft\nware"}) {
        EXPECT_EQ(RegOpenKey(bad, kKeyQueryValue, key), 161) << bad;
        EXPECT_EQ(RegCreateKey(bad, key), 161) << bad;
    }
}

TEST_F(Registry, ReadingChangesNothing)
{
    RegKey key;
    // Opening a missing key must create neither the hive nor its .lock file.
    EXPECT_EQ(RegOpenKey(kKey, kKeyQueryValue, key), 2);
    EXPECT_FALSE(testsupport::Exists(hive)) << "a missing file is an empty hive and stays missing";
    EXPECT_FALSE(testsupport::Exists(hive + ".lock"));

    const RegKey created = Created();
    ASSERT_EQ(RegSetValue(created, "Tills", Dword(1)), 0);
    // Both file times are set to a fixed old value, so any rewrite would move the mtime away from
    // it.
    const timespec old = {1000000000, 0};
    const timespec times[2] = {old, old};
    ASSERT_EQ(::utimensat(AT_FDCWD, hive.c_str(), times, 0), 0);
    const std::string before = testsupport::ReadFile(hive);

    Query(kKey, "Tills");
    // Creating an existing key and setting a value it already holds, even under other letter case,
    // must leave both the bytes and the mtime as they were.
    EXPECT_EQ(RegCreateKey(kKey, key), 0) << "creating a key that is there";
    EXPECT_EQ(RegSetValue(created, "TILLS", Dword(1)), 0) << "setting the value it has";
    EXPECT_EQ(testsupport::ReadFile(hive), before);
    EXPECT_TRUE(SameTime(Mtime(), old)) << "the file was rewritten";
}

TEST_F(Registry, AnUnparseableFileFailsEveryOperationAndIsNeverOverwritten)
{
    // Each text must fail to parse. The cases are empty text, another header, a value before any
    // section, a root other than HKEY_LOCAL_MACHINE and an unclosed section. Then come an
    // unterminated string, an unknown escape, a "-" value, a nine-digit DWORD, a one-digit hex
    // byte, a continuation at the end of the file, a bad hex type, text after a value, a stray
    // line and non-text bytes.
    const std::vector<std::string> broken = {
        "",
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software]\n",
        "REGEDIT4\n\n\"Before\"=\"a section\"\n",
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n",
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Tarq\\Settings\n",
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Tarq\\Settings]\n\"A\"=\"unterminated\n",
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Tarq\\Settings]\n\"A\"=\"bad \\n escape\"\n",
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Tarq\\Settings]\n\"A\"=-\n",
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Tarq\\Settings]\n\"A\"=dword:123456789\n",
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Tarq\\Settings]\n\"A\"=hex:1,02\n",
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Tarq\\Settings]\n\"A\"=hex:01,\\\n",
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Tarq\\Settings]\n\"A\"=hex(7x):00\n",
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Tarq\\Settings]\n\"A\"=\"x\" trailing\n",
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Tarq\\Settings]\ngarbage\n",
        "\x1f\x8b\x08 not text at all",
    };
    for (const std::string& text : broken) {
        testsupport::WriteFile(hive, text);
        RegKey key;
        RegValue value;
        // All four operations return 13, and the file's bytes must be unchanged afterwards, so a
        // write never replaces a broken hive.
        EXPECT_EQ(RegOpenKey(kKey, kKeyQueryValue, key), 13) << text;
        EXPECT_EQ(RegCreateKey(kKey, key), 13) << text;
        EXPECT_EQ(RegSetValue(RegKey{kKey, kKeyWrite}, "A", Dword(1)), 13) << text;
        EXPECT_EQ(RegQueryValue(RegKey{kKey, kKeyQueryValue}, "A", value), 13) << text;
        EXPECT_EQ(testsupport::ReadFile(hive), text);
    }
}

TEST_F(Registry, AFileWithoutWritePermissionIsNotReplaced)
{
    // Skipped for root, whose write the 0444 mode would not stop. Otherwise the set fails with 5,
    // and the value stays missing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    const RegKey key = Created();
    ASSERT_EQ(::chmod(hive.c_str(), 0444), 0);
    EXPECT_EQ(RegSetValue(key, "Tills", Dword(1)), 5);
    EXPECT_EQ(Query(kKey, "Tills", 2), RegValue{});
}

// Another local user must not be able to rewrite the suite's settings: a
// new hive follows the umask, a rewrite keeps what the administrator set.
TEST_F(Registry, ANewFileFollowsTheUmaskAndARewriteKeepsModeAndOwner)
{
    // With umask 077 the new hive must be 0600; the saved umask is restored at once so later tests
    // are unaffected.
    const mode_t saved = ::umask(077);
    const RegKey key = Created();
    ::umask(saved);
    struct stat st {};
    ASSERT_EQ(::stat(hive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // The mode becomes 0640 and, when running as root, the owner and group become 65534. The
    // rewrite must keep both.
    ASSERT_EQ(::chmod(hive.c_str(), 0640), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(hive.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(RegSetValue(key, "Tills", Dword(1)), 0);
    ASSERT_EQ(::stat(hive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(Query(kKey, "Tills"), Dword(1));
}

TEST_F(Registry, ConcurrentWritersLoseNothingAndNeverLeaveHalfAFile)
{
    // Two forked children each set 50 values, named A0..A49 and B0..B49, each holding 200 repeated
    // letters plus the index. A child exits 1 if any write fails.
    constexpr int kWrites = 50;
    Created();
    std::vector<pid_t> writers;
    for (const char* who : {"A", "B"}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const RegKey key{kKey, kKeyWrite};
            int failures = 0;
            for (int i = 0; i < kWrites; ++i)
                failures += RegSetValue(key, who + std::to_string(i), Sz(std::string(200, who[0]) + std::to_string(i))) != 0;
            ::_exit(failures == 0 ? 0 : 1);
        }
        writers.push_back(pid);
    }
    // Meanwhile every read sees a whole file.
    int readsWhileWriting = 0;
    int brokenReads = 0;
    std::vector<int> statuses(writers.size(), 0);
    std::vector<bool> done(writers.size(), false);
    // The parent keeps opening the key until both children are reaped with WNOHANG. Any failed
    // open counts as a broken read, which is how a half-written file would show.
    for (size_t ended = 0; ended < writers.size(); ++readsWhileWriting) {
        RegKey key;
        brokenReads += RegOpenKey(kKey, kKeyQueryValue, key) != 0;
        for (size_t w = 0; w < writers.size(); ++w)
            if (!done[w] && ::waitpid(writers[w], &statuses[w], WNOHANG) == writers[w])
                done[w] = true, ++ended;
    }
    for (int status : statuses)
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
    EXPECT_EQ(brokenReads, 0) << "of " << readsWhileWriting << " reads";
    // Every value from both writers must be present at the end, so neither rewrite dropped the
    // other's values.
    for (const char* who : {"A", "B"})
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(Query(kKey, who + std::to_string(i)), Sz(std::string(200, who[0]) + std::to_string(i)));
}
