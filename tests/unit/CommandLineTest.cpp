// Reading the command line into the call settings.
#include "CallSettings.h"

#include <gtest/gtest.h>

#include <functional>

using modZELComms::CallSettings;
using modZELComms::ReadCommandLine;

namespace {

// name and line label the case in SCOPED_TRACE. check receives the whole reading, so each case
// asserts only the fields it is about.
struct LineCase {
    const char* name;
    std::string line;
    std::function<void(const modZELComms::CommandLineReading&)> check;
};

}  // namespace

TEST(CommandLine, TableOfCommandLines)
{
    // Values are upper-cased: "shop1" becomes "SHOP1" and "stock.zip" becomes "STOCK.ZIP". Import,
    // hostfile and archive paths get a trailing backslash unless they already end in one. Fields
    // are split on blanks, except inside quotes.
    const std::vector<LineCase> cases = {
        {"a typical unattended invoice run",
         "/INVOICE /U /MP:2 /MN:0123456 /CN:shop1 /CP:secret /IP:C:\\IMPORT /AP:C:\\ARCHIVE\\",
         [](const auto& r) {
             const CallSettings& s = r.settings;
             // /INVOICE alone gives JobMode 1, and /U sets Unattended even with other switches
             // present.
             EXPECT_EQ(s.JobMode, 1);
             EXPECT_TRUE(s.Unattended);
             EXPECT_FALSE(s.DirOnly);
             EXPECT_EQ(s.CommPortNumber, 2);
             EXPECT_EQ(s.PhoneNumber, "0123456");
             EXPECT_EQ(s.LogonId, "SHOP1");
             EXPECT_EQ(s.LogonPassword, "SECRET");
             // "C:\IMPORT" gains a backslash, while "C:\ARCHIVE\" is kept as given.
             EXPECT_EQ(s.ImportPath, "C:\\IMPORT\\");
             EXPECT_EQ(s.ArchivePath, "C:\\ARCHIVE\\");
             // Each job switch found adds one caption; a switch that does not choose a job adds
             // none.
             EXPECT_EQ(r.captions, std::vector<std::string>{": Receive Invoice"});
             EXPECT_FALSE(r.detailSwitch);
         }},
        {"lower-case switches and values",
         "/invoice /ip:c:\\import",
         [](const auto& r) {
             // Lower-case switches are recognised, and the value "c:\import" is upper-cased and
             // given a trailing backslash.
             EXPECT_EQ(r.settings.JobMode, 1);
             EXPECT_EQ(r.settings.ImportPath, "C:\\IMPORT\\");
             EXPECT_EQ(r.captions, std::vector<std::string>{": Receive Invoice"});
         }},
        {"/INVOICE with /L lists only, captions in test order",
         "/L /INVOICE",
         [](const auto& r) {
             // /L together with /INVOICE gives JobMode 3 and DirOnly. The invoice caption still
             // comes first though /L is written first, because captions follow the order the
             // switches are tested in, not their order on the line.
             EXPECT_EQ(r.settings.JobMode, 3);
             EXPECT_TRUE(r.settings.DirOnly);
             EXPECT_EQ(r.captions, (std::vector<std::string>{": Receive Invoice", ": Dir Only"}));
         }},
        {"three job switches",
         "/PO /HOSTFILE /INVOICE",
         [](const auto& r) {
             // "/HOSTFILE" holds no other switch, but "/PO" is tested after it.
             EXPECT_EQ(r.settings.JobMode, 2);
             // All three switches are found, so there are three captions in test order. JobMode
             // comes from /PO, the switch tested last.
             EXPECT_EQ(r.captions,
                       (std::vector<std::string>{": Receive Invoice", ": Receive Hostfile", ": Send Purchase Order"}));
         }},
        {"a folder already ending in a backslash is kept; a lone /IP: gives a backslash",
         "/HP:D:\\HOST\\ /IP:",
         [](const auto& r) {
             EXPECT_EQ(r.settings.HostfilePath, "D:\\HOST\\");
             // An empty /IP: value still gets the backslash appended, giving "\". The absent /AP:
             // leaves ArchivePath empty.
             EXPECT_EQ(r.settings.ImportPath, "\\");
             EXPECT_EQ(r.settings.ArchivePath, "");
         }},
        {"a quoted folder with a blank is one field",
         "/PO /IP:\"C:\\MY IMPORT\" /U",
         [](const auto& r) {
             // The quotes are removed, and the blank inside them stays part of the one field.
             EXPECT_EQ(r.settings.ImportPath, "C:\\MY IMPORT\\");
             EXPECT_EQ(r.settings.JobMode, 2);
             EXPECT_TRUE(r.settings.Unattended);
         }},
        {"empty fields are skipped",
         "/PO    /MN:99",
         [](const auto& r) { EXPECT_EQ(r.settings.PhoneNumber, "99"); }},
        {"a later field overwrites an earlier one",
         "/MN:1 /MN:2",
         [](const auto& r) { EXPECT_EQ(r.settings.PhoneNumber, "2"); }},
        {"/D found anywhere, also inside a value",
         "/INVOICE /CN:A/DB",
         [](const auto& r) { EXPECT_TRUE(r.detailSwitch); }},
        {"/U found inside a value",
         "/CN:A/USER",
         [](const auto& r) {
             // /U is searched for in the whole line, so it is found inside the /CN: value. The
             // value itself keeps the text, giving LogonId "A/USER".
             EXPECT_TRUE(r.settings.Unattended);
             EXPECT_EQ(r.settings.LogonId, "A/USER");
         }},
        {"a field switch must begin its field",
         "X/MN:123",
         [](const auto& r) { EXPECT_EQ(r.settings.PhoneNumber, ""); }},
        {"the hostfile fields",
         "/HOSTFILE /HN:555 /HW:pw /HF:stock.zip /SF:x",
         [](const auto& r) {
             // /HOSTFILE gives JobMode 4, and its /HN:, /HW:, /HF: and /SF: fields fill the
             // hostfile settings.
             EXPECT_EQ(r.settings.JobMode, 4);
             EXPECT_EQ(r.settings.HostfilePhoneNumber, "555");
             EXPECT_EQ(r.settings.HostfilePassword, "PW");
             EXPECT_EQ(r.settings.HostfileName, "STOCK.ZIP");
             EXPECT_EQ(r.settings.SendFileArg, "X");
         }},
        {"no job",
         "/MP:1",
         [](const auto& r) {
             // Without a job switch, JobMode stays 0, no caption is made and Unattended stays
             // false.
             EXPECT_EQ(r.settings.JobMode, 0);
             EXPECT_TRUE(r.captions.empty());
             EXPECT_FALSE(r.settings.Unattended);
         }},
        {"fields past the twentieth are ignored",
         "A A A A A A A A A A A A A A A A A A A /MN:20TH /MN:21ST",
         [](const auto& r) { EXPECT_EQ(r.settings.PhoneNumber, "20TH"); }},
    };
    // In the last case, nineteen "A" fields put "/MN:20TH" in the twentieth place, so it is read
    // and "/MN:21ST" is not.
    for (const LineCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.line);
        c.check(ReadCommandLine(c.line));
    }
}

TEST(CommandLine, PortNumberValues)
{
    // Halves round to the even neighbour: "2.5" gives 2, "3.5" gives 4, "1.5" gives 2 and ".5"
    // gives 0. Anything above a half rounds up, so "2.500001" gives 3. Reading stops at the first
    // character that cannot continue a number, so "7X" gives 7 and "COM2" gives 0. The value is
    // 64-bit, so 4294967298 survives, and a value too large for int64_t ends at INT64_MAX.
    const std::vector<std::pair<std::string, int64_t>> cases = {
        {"2", 2},       {"COM2", 0},    {"2.5", 2},    {"3.5", 4},    {"2.51", 3},   {"2.49", 2},
        {"2.50000", 2}, {"2.500001", 3}, {"-1", -1},   {"+3", 3},     {"", 0},       {".5", 0},
        {"1.5", 2},     {"7X", 7},      {"3.", 3},     {"70000", 70000},
        {"4294967298", 4294967298LL},   {"99999999999999999999999", INT64_MAX},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(modZELComms::PortNumberValue(text), value) << "/MP:" << text;
}

// A password kept out of the command line comes from the environment; one on
// the command line, even an empty one, wins.
TEST(CommandLine, PasswordsMissingFromTheCommandLineComeFromTheEnvironment)
{
    // This lookup answers only the two password variable names. The value it gives is upper-cased
    // like a command-line value, so "secret" becomes "SECRET".
    const auto environment = [](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "ZEL_LOGON_PASSWORD")
            return "secret";
        if (std::string(name) == "ZEL_HOSTFILE_PASSWORD")
            return "pw7";
        return std::nullopt;
    };
    const auto empty = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    struct Case {
        std::string line;
        std::function<std::optional<std::string>(const char*)> lookup;
        std::string logon;
        std::string hostfile;
    };
    // A password field present on the line wins over the environment even when its value is empty,
    // as "/CP: /HW:" shows. "XX/CP:inside" does not begin a field, so the environment value is
    // used. With the empty lookup, both passwords stay empty.
    const std::vector<Case> cases = {
        {"/INVOICE /CN:shop1", environment, "SECRET", "PW7"},
        {"/INVOICE /CP:given /HW:other", environment, "GIVEN", "OTHER"},
        {"/INVOICE /CP: /HW:", environment, "", ""},
        {"/INVOICE /CP:given", environment, "GIVEN", "PW7"},
        {"/INVOICE XX/CP:inside", environment, "SECRET", "PW7"},  // not a field of its own
        {"/INVOICE", empty, "", ""},
    };
    for (const Case& c : cases) {
        auto reading = ReadCommandLine(c.line);
        // TakePasswordsFromEnvironment works on a finished reading and fills only the passwords
        // the line left out.
        modZELComms::TakePasswordsFromEnvironment(reading, c.lookup);
        EXPECT_EQ(reading.settings.LogonPassword, c.logon) << c.line;
        EXPECT_EQ(reading.settings.HostfilePassword, c.hostfile) << c.line;
    }
}
