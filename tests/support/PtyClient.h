// A raw terminal client on a device: what a program sees of its serial port,
// for the simulator's tests. Every read is bounded by a time limit.
#pragma once

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <termios.h>
#include <unistd.h>

namespace testsupport {

class PtyClient {
public:
    explicit PtyClient(const std::string& path)
    {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            throw std::runtime_error("cannot open " + path);
        termios settings{};
        ::tcgetattr(fd_, &settings);
        ::cfmakeraw(&settings);
        ::tcsetattr(fd_, TCSANOW, &settings);
    }
    ~PtyClient() { Close(); }
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    int Fd() const { return fd_; }

    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    void Write(std::string_view bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 1000);
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                throw std::runtime_error("write to the device failed");
            if (n > 0)
                done += static_cast<size_t>(n);
        }
    }

    // Reads until what arrived (in this call) ends with `expected`, or until
    // timeoutMs have passed; returns what arrived.
    std::string ReadUntil(std::string_view expected, int timeoutMs = 5000)
    {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!got.ends_with(expected) && ReadSome(got, deadline)) {
        }
        return got;
    }

    // Waits up to timeoutMs for something to read, without reading it.
    bool WaitReadable(int timeoutMs)
    {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN);
    }

    // Everything that arrives within ms milliseconds.
    std::string ReadFor(int ms)
    {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (ReadSome(got, deadline)) {
        }
        return got;
    }

private:
    // Appends what arrives next; false once the deadline has passed.
    bool ReadSome(std::string& got, std::chrono::steady_clock::time_point deadline)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, static_cast<size_t>(n));
        return n > 0 || errno == EAGAIN || errno == EINTR;
    }

    int fd_ = -1;
};

}  // namespace testsupport
