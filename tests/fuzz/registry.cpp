// The registry file's REGEDIT4 parser and writer: whatever text parses,
// written back and parsed again, reads back the same keys and values, and
// writing that again gives the same text.
#include "FuzzCheck.h"
#include "regfile.h"

#include <string_view>

namespace {

using platform::regfile::Hive;

// The keys and values of two hives, side by side; empty when they agree.
std::string Difference(const Hive& a, const Hive& b)
{
    if (a.keys.size() != b.keys.size())
        return std::to_string(a.keys.size()) + " keys, then " + std::to_string(b.keys.size());
    for (size_t k = 0; k < a.keys.size(); ++k) {
        const auto& ka = a.keys[k];
        const auto& kb = b.keys[k];
        if (ka.path != kb.path)
            return "key [" + ka.path + "] became [" + kb.path + "]";
        if (ka.values.size() != kb.values.size())
            return "key [" + ka.path + "]: " + std::to_string(ka.values.size()) + " values, then " +
                   std::to_string(kb.values.size());
        for (size_t v = 0; v < ka.values.size(); ++v) {
            const auto& va = ka.values[v];
            const auto& vb = kb.values[v];
            if (va.name != vb.name)
                return "value \"" + va.name + "\" became \"" + vb.name + "\"";
            if (!(va.data == vb.data))
                return "value \"" + va.name + "\" changed its type or bytes";
        }
    }
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto first = platform::regfile::Parse(text);
    if (!first)
        return 0;
    const std::string written = platform::regfile::Print(*first);
    const auto second = platform::regfile::Parse(written);
    FUZZ_CHECK(second.has_value(), "what was written cannot be read:\n" + written);
    FUZZ_CHECK(Difference(*first, *second).empty(), Difference(*first, *second));
    FUZZ_CHECK(platform::regfile::Print(*second) == written, "writing it again gives another text");
    return 0;
}
