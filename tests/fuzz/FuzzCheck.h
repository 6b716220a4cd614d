// What the fuzz targets share: a check that stops the run with the input's
// fault named (libFuzzer then keeps the input), and the input read as a
// stream of small fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzcheck {

[[noreturn]] inline void Fail(const char* condition, const char* file, int line, const std::string& detail)
{
    std::fprintf(stderr, "%s:%d: property failed: %s%s%s\n", file, line, condition, detail.empty() ? "" : ": ",
                 detail.c_str());
    std::abort();
}

// The fuzz input taken from the front, a field at a time; past its end every
// field is empty or zero.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    // `count` bytes, or what is left.
    std::string Bytes(size_t count)
    {
        const size_t n = count < size_ - at_ ? count : size_ - at_;
        std::string s(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return s;
    }
    // A text of up to 255 bytes, its length first.
    std::string Text() { return Bytes(Byte()); }
    std::string Rest() { return Bytes(size_ - at_); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace fuzzcheck

// Stops the run when the property does not hold; never compiled out.
#define FUZZ_CHECK(condition, detail)                                            \
    do {                                                                         \
        if (!(condition))                                                        \
            ::fuzzcheck::Fail(#condition, __FILE__, __LINE__, (detail));          \
    } while (0)
