// The event log file at the root of the files drive, and the pop-up after it.
#include "EventLog.h"
#include "SuiteSettings.h"
#include "TempPrefix.h"
#include "error.h"
#include "hooks.h"

#include <gtest/gtest.h>

#include <ctime>
#include <unistd.h>

using TCommon::LogEvent;
using TCommon::Tarq;
using testsupport::ReadFile;

namespace {

// One recorded message-box call, compared field by field so the expected list can be written as a
// literal.
struct PopUp {
    int style;
    std::string text;
    std::string title;
    bool operator==(const PopUp&) const = default;
};

constexpr const char* kHeader = "Date\tTime\tLevel\tTitle\tMessage";

// The files drive is set to the temporary C: in SetUp and Tarq is restored in TearDown. Pop-ups
// are recorded, and failPopUp can make them fail.
class EventLog : public ::testing::Test {
protected:
    testsupport::TempPrefix prefix;
    std::string c = prefix.DriveC();
    std::string logFile = c + "/unit_tests_msg.log";
    TCommon::SuiteSettings saved = Tarq;
    std::vector<PopUp> shown;
    std::function<void()> failPopUp;  // throws to make a pop-up fail
    platform::ScopedHooks hooks{Recorder()};

    void SetUp() override { Tarq.sFilesDrv = "C:"; }
    void TearDown() override { Tarq = saved; }

    platform::Hooks Recorder()
    {
        platform::Hooks h;
        // The pop-up is recorded before failPopUp may throw, so a failed show still counts in
        // `shown`.
        h.messageBox = [this](int style, const std::string& text, const std::string& title) {
            shown.push_back({style, text, title});
            if (failPopUp)
                failPopUp();
            return 1;
        };
        return h;
    }
};

// The lines of a log file, each of which must end in CR LF.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Each CR LF ends a line, and start moves past its two bytes. For example, "a\r\nb" yields
    // only {"a"}, and start stops at 3 instead of 4, which fails the check below.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the file ends in CR LF";
    return lines;
}

// True when text begins "DD/MM/YYYY" TAB "HH:MM:SS" TAB.
bool HasDateAndTime(const std::string& text)
{
    // A '0' in the shape stands for any digit; every other character must match exactly. So a
    // record missing a slash or a tab fails.
    const std::string shape = "00/00/0000\t00:00:00\t";
    if (text.size() < shape.size())
        return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // Picks the test per position: a digit where the shape has '0', otherwise the same
        // character.
        if (shape[i] == '0' ? !digit : text[i] != shape[i])
            return false;
    }
    return true;
}

std::string Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%d/%m/%Y", &local);
    return text;
}

}  // namespace

TEST_F(EventLog, FirstRecordComesWithTheHeaderLaterOnesWithout)
{
    // The writes are bracketed by two readings of the date, so a midnight passing between them
    // still matches one of the two.
    const std::string before = Today();
    LogEvent("first", 16, "");
    LogEvent("second", 48, " Keys");
    const std::string after = Today();

    const auto lines = Lines(ReadFile(logFile));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], kHeader);
    for (size_t i : {1, 2})
        ASSERT_TRUE(HasDateAndTime(lines[i])) << lines[i];
    const std::string date = lines[1].substr(0, 10);
    EXPECT_TRUE(date == before || date == after) << date;
    // substr(20) skips the date, the time and their two tabs: 10 + 1 + 8 + 1 = 20 characters.
    EXPECT_EQ(lines[1].substr(20), "16\tunit_tests\tfirst") << "an empty title stands for the program's name";
    EXPECT_EQ(lines[2].substr(20), "48\t Keys\tsecond");

    EXPECT_EQ(shown, (std::vector<PopUp>{{16, "first", "unit_tests"}, {48, "second", " Keys"}}));
}

TEST_F(EventLog, ControlCharactersAreRecordedAsDotsAndShownAsGiven)
{
    const std::string message = "two\r\nlines\twith tab, caf\xE9 and \x7F";
    LogEvent(message, 0, "");
    LogEvent("", 0, "");

    const auto lines = Lines(ReadFile(logFile));
    ASSERT_EQ(lines.size(), 3u);
    // CR, LF and tab each become a dot in the record. The other bytes of the message, including
    // 0xE9 and 0x7F, pass through unchanged, while the pop-up gets the message exactly as given.
    EXPECT_EQ(lines[1].substr(20), "0\tunit_tests\ttwo..lines.with tab, caf\xE9 and \x7F");
    EXPECT_EQ(lines[2].substr(20), "0\tunit_tests\t") << "an empty message leaves the last field empty";
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, message);
}

TEST_F(EventLog, WithoutSettingsTheFileLandsAtTheRootOfTheCurrentDrive)
{
    // With sFilesDrv empty, the log goes to the root of the current folder's drive. So the test
    // makes a D: drive, moves two levels deep inside it, and expects the file at D:'s root.
    const std::string d = prefix.Root() + "/d";
    prefix.AddDrive('D', d);
    testsupport::MakeFolders(d + "/deep/er");
    ASSERT_EQ(::chdir((d + "/deep/er").c_str()), 0);
    Tarq.sFilesDrv = "";

    LogEvent("x", 0, "");
    EXPECT_EQ(Lines(ReadFile(d + "/unit_tests_msg.log")).size(), 2u);
    EXPECT_FALSE(testsupport::Exists(logFile));
}

// Both a missing drive and a folder standing in the file's place make LogEvent throw a
// platform::Error naming the Windows path. The record fails before any pop-up is tried.
TEST_F(EventLog, ALogThatCannotBeWrittenReachesTheCallerWithoutAPopUp)
{
    Tarq.sFilesDrv = "Q:";
    try {
        LogEvent("x", 16, "");
        ADD_FAILURE() << "no error";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.Description(), "Q:\\unit_tests_msg.log: The system cannot find the path specified.");
    }

    Tarq.sFilesDrv = "C:";
    testsupport::MakeFolders(logFile);  // a folder where the file should be
    try {
        LogEvent("x", 16, "");
        ADD_FAILURE() << "no error";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.Description(), "C:\\unit_tests_msg.log (" + logFile + "): Is a directory");
    }
    EXPECT_TRUE(shown.empty());
}

// A pop-up failing with number 7 is tried once more. One failing with 429 is tried twice more,
// three shows in all. If the last try also fails, the error reaches the caller.
TEST_F(EventLog, AFailedPopUpIsShownOnceMoreThenReachesTheCaller)
{
    struct Case {
        int number;     // of the pop-up's failure
        int failures;   // how many times it fails
        size_t shows;   // pop-ups tried
        bool reachesCaller;
    };
    const std::vector<Case> cases = {
        {7, 1, 2, false},
        {7, 9, 2, true},
        {429, 2, 3, false},  // tried again after the (empty) registration, then once more
        {429, 9, 3, true},
    };
    for (const Case& k : cases) {
        shown.clear();
        int left = k.failures;
        // `left` counts down the failures still to come. Each show throws while it is above zero,
        // so with 2 failures the third show succeeds.
        failPopUp = [&] {
            if (left-- > 0)
                throw platform::Error(k.number, "no pop-up");
        };
        bool reached = false;
        try {
            LogEvent("m", 16, "");
        } catch (const platform::Error&) {
            reached = true;
        }
        EXPECT_EQ(shown.size(), k.shows) << k.number << " x" << k.failures;
        EXPECT_EQ(reached, k.reachesCaller) << k.number << " x" << k.failures;
    }
    // Each of the four calls writes its record before any pop-up is tried, so the file holds the
    // header plus four records even when the pop-up errors escaped.
    EXPECT_EQ(Lines(ReadFile(logFile)).size(), 1u + cases.size()) << "one record per call, before the pop-up";
}
