// Runs a built program (from the build's bin folder) with arguments, in a
// working directory, and collects its exit status, standard output and
// standard error. Kills it after a time limit so a hang fails the test.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

std::string BinPath(const std::string& program);

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workDir = "", int timeoutSeconds = 60);

}  // namespace testsupport
