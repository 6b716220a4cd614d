// The running program: its name, its host folder, and its command-line text
// rebuilt from the arguments the way Windows handed it over.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The running program's file name without folder ("ZELComms", "linend").
std::string ProgramName();

// The host folder that holds the running program, without a trailing "/";
// empty when the system cannot tell it.
std::string ProgramFolderHost();

// The command-line text: the arguments joined by single blanks, an argument
// that holds a blank and no double quote being put in double quotes first.
std::string CommandLineText(const std::vector<std::string>& args);
std::string CommandLineText(int argc, char** argv);  // argv[0] is left out

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that a
// starter left closed, so that no port or file opened later takes one of
// their numbers (the steps printed on standard output would otherwise go
// out on the modem line). The first thing each program does.
void OpenMissingStandardStreams();

}  // namespace platform
