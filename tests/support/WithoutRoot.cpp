// Running a piece of a test without root's powers, in a child process.
#include "WithoutRoot.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

std::optional<std::string> RunWithoutRootsPowers(const std::function<std::string()>& work)
{
    constexpr uid_t kNobody = 65534;
    // The child's exit code when it could not drop root's ids or could not write all its text.
    constexpr int kNoChild = 100;
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        ADD_FAILURE() << "fork failed";
        return std::nullopt;
    }
    if (child == 0) {
        ::close(fds[0]);
        // Groups, then the group id, then the user id are dropped in this order, since a process
        // that is no longer root cannot change its groups.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(kNoChild);
        const std::string text = work();
        const bool written = ::write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : kNoChild);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    // Reading to end of file before waiting keeps a child with more text than the pipe holds from
    // blocking on its write; end of file comes only once the child's write end closes.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the work did not run in a child process without root's powers";
        return std::nullopt;
    }
    return text;
}

}  // namespace testsupport
