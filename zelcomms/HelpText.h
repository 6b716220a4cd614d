// What "ZELComms --help" and "ZELComms --version" print. These are whole
// arguments that no run of the design uses; a run that asks for them does
// nothing else: no window, no event log, no machine folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace modZELComms {

// The text to print on standard output when an argument is exactly
// "--help", "-h", "/?" or "--version"; nothing otherwise.
std::optional<std::string> InformationAsked(const std::vector<std::string>& args);

}  // namespace modZELComms
