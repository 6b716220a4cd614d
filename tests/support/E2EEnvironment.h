// What the end-to-end tests share about the programs' surroundings: an
// environment variable set or removed for a scope, a run without a display,
// and the simulator's arguments for COM1 of the test's machine folder.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Sets an environment variable (or removes it, given nothing) for a scope
// and restores what it was.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            saved_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (saved_)
            ::setenv(name_, saved_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// No display for the programs the test starts: the window goes off-screen,
// pop-ups to standard error.
class NoDisplay {
private:
    ScopedVariable display_{"DISPLAY", std::nullopt};
    ScopedVariable wayland_{"WAYLAND_DISPLAY", std::nullopt};
    ScopedVariable platform_{"QT_QPA_PLATFORM", std::nullopt};
};

// zelsim's arguments: COM1 with these phone-book entries, its transcript in
// `transcript`, paced at its default 38,400 bit/s.
inline std::vector<std::string> SimArgsOnCom1(const std::string& transcript, const std::vector<std::string>& entries)
{
    std::vector<std::string> args = {"--com", "1", "--transcript", transcript};
    for (const std::string& entry : entries) {
        args.push_back("--number");
        args.push_back(entry);
    }
    return args;
}

}  // namespace testsupport
