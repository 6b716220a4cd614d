// Running a piece of a test as a shop's user would: root, which may open and
// delete anything, takes the "nobody" user's ids in a child process first.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace testsupport {

// Runs `work` in a forked child without root's powers (as "nobody" when the
// tests run as root, as ourselves otherwise) and returns the text it gave.
// Nothing, after a test failure that says why, when it could not be run so.
std::optional<std::string> RunWithoutRootsPowers(const std::function<std::string()>& work);

}  // namespace testsupport
