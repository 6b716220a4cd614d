// The host dialogues the phone book can name, as one table: a name, what it
// does, the options it takes (key=value in a phone-book entry) and how to make
// one. A new host dialogue is a file of its own and a row in Hosts.cpp.
#pragma once

#include "HostDialogue.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelsim {

using HostOptions = std::map<std::string, std::string>;

struct HostKind {
    std::string_view name;
    std::string_view summary;
    std::vector<std::string_view> options;
    std::unique_ptr<HostDialogue> (*make)(const HostOptions& options);
};

const std::vector<HostKind>& HostKinds();

// Null when no host dialogue has that name.
const HostKind* FindHostKind(std::string_view name);

// Makes the named host dialogue; throws std::invalid_argument for an unknown
// name or an option the host does not take.
std::unique_ptr<HostDialogue> MakeHost(std::string_view name, const HostOptions& options);

// Throws std::invalid_argument as MakeHost would, without making anything.
void CheckHost(std::string_view name, const HostOptions& options);

}  // namespace zelsim
