// The path functions of TMisc: file name, extension and text from a C string.
#include "TMisc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TMisc;

namespace {

struct NameCase {
    std::string path;
    std::string name;      // FileNameFromPath's result
    std::string pathAfter; // the caller's variable afterwards
};

}  // namespace

// FileNameFromPath is given a copy of each case's path, so the test can check both its result and
// what it leaves in the caller's variable.
TEST(FileNameFromPath, TakesTheLastComponentAndStripsEnclosingQuotesFromTheCaller)
{
    // Worked case: "\"C:\\My Files\\po.txt\"" loses both quotes in the caller's variable, and the
    // name is what follows the last backslash, "po.txt". A leading quote on its own is stripped
    // too, but a trailing quote on its own stays.
    const std::vector<NameCase> cases = {
        {"C:\\IMPORT\\elecinvc.txt", "elecinvc.txt", "C:\\IMPORT\\elecinvc.txt"},
        {"C:\\IMPORT\\", "", "C:\\IMPORT\\"},
        {"elecinvc.txt", "elecinvc.txt", "elecinvc.txt"},
        {"C:\\IMPORT\\x", "x", "C:\\IMPORT\\x"},
        {"\"C:\\My Files\\po.txt\"", "po.txt", "C:\\My Files\\po.txt"},
        {"\"po.txt", "po.txt", "po.txt"},
        {"po.txt\"", "po.txt\"", "po.txt\""},  // a trailing quote alone stays
        {"\"C:\\IMPORT\\\"", "", "C:\\IMPORT\\"},
        {"\"", "", ""},
        {"", "", ""},
        {"C:/IMPORT/a.txt", "C:/IMPORT/a.txt", "C:/IMPORT/a.txt"},  // only "\" separates here
    };
    for (const NameCase& c : cases) {
        // The table is const, so each case runs on its own copy, which the call may rewrite.
        std::string path = c.path;
        EXPECT_EQ(FileNameFromPath(path), c.name) << c.path;
        EXPECT_EQ(path, c.pathAfter) << c.path;
    }
}

TEST(Extensions, FollowTheLastDotOfTheLastComponent)
{
    // Each row is the path, FindExtension's result with its dot, and RemoveExtension's result. A
    // dot in a folder before the last backslash does not count, and a name that starts with a dot
    // is all extension.
    const std::vector<std::vector<std::string>> cases = {
        // path, FindExtension, RemoveExtension
        {"invoice.txt", ".txt", "invoice"},
        {"a.b.txt", ".txt", "a.b"},
        {"C:\\IMPORT\\elecinvc.txt", ".txt", "C:\\IMPORT\\elecinvc"},
        {"README", "", "README"},
        {"C:\\v1.2\\README", "", "C:\\v1.2\\README"},
        {"C:\\v1.2\\", "", "C:\\v1.2\\"},
        {".profile", ".profile", ""},
        {"name.", ".", "name"},
        {"", "", ""},
        {std::string("a.txt\0.inv", 10), ".txt", "a"},  // the text ends at its first NUL
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindExtension(c[0]), c[1]) << c[0];
        EXPECT_EQ(RemoveExtension(c[0]), c[2]) << c[0];
    }
}

TEST(StringFromPointer, CopiesUpToTheNul)
{
    // The first NUL comes after a byte above 127: the copy keeps that byte unchanged and stops at
    // the NUL, so 'z' is never reached.
    const char text[] = {'a', 'b', '\xE9', '\0', 'z', '\0'};
    EXPECT_EQ(StringFromPointer(text), "ab\xE9");
    EXPECT_EQ(StringFromPointer(""), "");
    // A null pointer gives the empty string, as "" does.
    EXPECT_EQ(StringFromPointer(nullptr), "");
}
