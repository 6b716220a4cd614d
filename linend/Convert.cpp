// The byte stream conversion, in both directions, through fixed buffers.
#include "modLinend.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace modLinend {

namespace {

// Four times the read size covers the worst case, an input buffer of nothing but LFs, which
// doubles in ToWindows.
constexpr size_t kInSize = 8 * 1024;
constexpr size_t kOutSize = 2 * kInSize;  // every input byte can become two

// Loops until every byte is written, retrying after EINTR and moving past partial writes. Returns
// 0 or the errno of the failed write, which Convert passes up unchanged as a positive value.
int WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// Unix to Windows: a CR before every LF whose previous byte is not a CR.
size_t ToWindows(const char* in, size_t n, char* out, char& previous)
{
    char* o = out;
    const char* p = in;
    const char* end = in + n;
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* stop = lf ? lf : end;
        std::memcpy(o, p, static_cast<size_t>(stop - p));
        o += stop - p;
        // previous changes only when bytes were copied, so an LF at the very start of a buffer is
        // judged by the last byte of the buffer before: "a\r" followed by "\nb" gives "a\r\nb"
        // with no second CR.
        if (stop > p)
            previous = stop[-1];
        if (!lf)
            break;
        if (previous != '\r')
            *o++ = '\r';
        *o++ = '\n';
        // The LF itself becomes the previous byte, so "\n\n" becomes "\r\n\r\n".
        previous = '\n';
        p = lf + 1;
    }
    return static_cast<size_t>(o - out);
}

// Windows to Unix: every CR dropped.
size_t ToUnix(const char* in, size_t n, char* out)
{
    char* o = out;
    const char* p = in;
    const char* end = in + n;
    while (p < end) {
        // Every CR is dropped, a lone one not followed by LF too, so no state has to cross
        // buffers.
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
        const char* stop = cr ? cr : end;
        std::memcpy(o, p, static_cast<size_t>(stop - p));
        o += stop - p;
        if (!cr)
            break;
        p = cr + 1;
    }
    return static_cast<size_t>(o - out);
}

}  // namespace

int Convert(int inFd, int outFd, bool winToUnix)
{
    char in[kInSize];
    char out[kOutSize];
    // Starts as 0, so an LF that opens the file gets a CR. It is kept across reads for ToWindows.
    char previous = 0;
    for (;;) {
        const ssize_t n = ::read(inFd, in, sizeof in);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Read errors come back negated so the caller can tell them from write errors.
            return -errno;
        }
        if (n == 0)
            return 0;
        const size_t size = static_cast<size_t>(n);
        const size_t produced = winToUnix ? ToUnix(in, size, out) : ToWindows(in, size, out, previous);
        if (const int err = WriteAll(outFd, out, produced))
            return err;
    }
}

}  // namespace modLinend
