// The converter's argument splitter and both conversions, byte for byte.
#include "modLinend.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using modLinend::ArgTable;
using modLinend::SplitArgs;

namespace {

// Runs Convert on memory-backed descriptors, so nothing on disk is touched. The input is written
// and rewound so Convert reads from offset 0. The output's length comes from seeking to its end,
// and pread then reads it from offset 0.
std::string ConvertText(const std::string& input, bool winToUnix)
{
    const int in = ::memfd_create("in", 0);
    const int out = ::memfd_create("out", 0);
    EXPECT_EQ(::write(in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::lseek(in, 0, SEEK_SET);
    EXPECT_EQ(modLinend::Convert(in, out, winToUnix), 0);
    std::string result(static_cast<size_t>(::lseek(out, 0, SEEK_END)), '\0');
    EXPECT_EQ(::pread(out, result.data(), result.size(), 0), static_cast<ssize_t>(result.size()));
    ::close(in);
    ::close(out);
    return result;
}

}  // namespace

TEST(Linend, SplitArgsTable)
{
    struct Case {
        std::string text;
        int16_t count;
        std::vector<std::string> fields;
    };
    // Each case gives a text, its count and its fields from slot 1 on. Two blanks make an empty
    // field, a trailing blank makes an empty last field, and quotes keep a blank inside one field.
    // Empty text still counts one field, and twelve words stop at a count of 11, with only the
    // first ten checked.
    const std::vector<Case> cases = {
        {"a b", 2, {"a", "b"}},
        {"a  b", 3, {"a", "", "b"}},
        {"a b ", 3, {"a", "b", ""}},
        {"\"my file\" b /WU", 3, {"my file", "b", "/WU"}},
        {"", 1, {""}},
        {"1 2 3 4 5 6 7 8 9 10 11 12", 11, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
    };
    for (const Case& c : cases) {
        ArgTable table;
        // Slot 0 is seeded so the check below proves SplitArgs fills from slot 1 and leaves slot 0
        // alone.
        table[0] = "zero";
        int16_t count = 0;
        SplitArgs(c.text, table, count, " ", '"');
        EXPECT_EQ(count, c.count) << c.text;
        for (size_t i = 0; i < c.fields.size(); ++i)
            EXPECT_EQ(table[i + 1], c.fields[i]) << c.text << " field " << i + 1;
        EXPECT_EQ(table[0], "zero");
    }
    ArgTable table;
    int16_t count = 0;
    SplitArgs("a,b c", table, count, "", '"');
    EXPECT_EQ(count, 2) << "an empty separator splits at commas";
    EXPECT_EQ(table[2], "b c");
}

TEST(Linend, ConversionsByteForByte)
{
    struct Case {
        std::string in;
        bool winToUnix;
        std::string out;
    };
    // Towards Windows, a lone LF becomes CR LF, while an existing CR LF, a lone CR, NUL and high
    // bytes pass unchanged. Towards Unix, "a\r\n\rb\r" gives "a\nb": CR LF becomes LF and lone CRs
    // are dropped.
    const std::vector<Case> cases = {
        {"a\nb\n", false, "a\r\nb\r\n"},
        {"a\r\nb\r\n", false, "a\r\nb\r\n"},
        {"a\rb\r", false, "a\rb\r"},
        {"\nx", false, "\r\nx"},
        {"\n\n", false, "\r\n\r\n"},
        {"", false, ""},
        {"a\r\n\rb\r", true, "a\nb"},
        {"no line end", true, "no line end"},
        {std::string("\0\xff\n", 3), false, std::string("\0\xff\r\n", 4)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertText(c.in, c.winToUnix), c.out);
}

TEST(Linend, CarriageReturnBeforeABufferBoundaryIsRemembered)
{
    // Lines whose CR LF straddles every possible read boundary.
    std::string in, expected;
    // Lines of 0 to 36 x's end in turn with LF and CR LF, so the line ends fall at many offsets.
    // Every line must come out with exactly one CR LF, even when a CR ends one read and its LF
    // starts the next.
    for (int i = 0; i < 40000; ++i) {
        const std::string line(static_cast<size_t>(i % 37), 'x');
        in += line + (i % 2 ? "\r\n" : "\n");
        expected += line + "\r\n";
    }
    EXPECT_EQ(ConvertText(in, false), expected);
}
