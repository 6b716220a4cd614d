// A preload library for QEMU: the pseudo-terminal behind the guest's modem port answers TIOCMGET as a ready modem (CTS and DSR on).
//
// Why. QEMU's tty backend reads the host terminal's modem-status lines with
// TIOCMGET and shows them in the guest UART's modem-status register. A
// pseudo-terminal has no lines, the request fails, and QEMU then shows every
// line off: with CTS off the guest kernel holds back everything the program
// writes under RTS/CTS flow control, as it would with a modem that is
// switched off. This library stands in for the lines a modem holds while it
// is ready (CTS and DSR on; CD and RI off, as carrier is not known here),
// only where the real request fails on a pseudo-terminal's slave side. The
// guest kernel's flow control stays on and is checked against CTS as on a
// real line; what this does not show is the program pausing while a modem
// drops CTS.
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

using IoctlFn = int (*)(int, unsigned long, ...);

IoctlFn RealIoctl()
{
    static IoctlFn real = reinterpret_cast<IoctlFn>(::dlsym(RTLD_NEXT, "ioctl"));
    return real;
}

// Unix98 pseudo-terminal slaves have majors 136 to 143.
bool IsPtySlave(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned int major = ::major(st.st_rdev);
    return major >= 136 && major <= 143;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    const int result = RealIoctl()(fd, request, arg);
    if (result != 0 && request == TIOCMGET && arg != nullptr && (errno == ENOTTY || errno == EINVAL) && IsPtySlave(fd)) {
        *static_cast<int*>(arg) = TIOCM_CTS | TIOCM_DSR;
        return 0;
    }
    return result;
}
