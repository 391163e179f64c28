// Subcommands register themselves here; main() dispatches by name.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace velmara::cli {

// Exit statuses: 0 success, 1 failure (message on stderr), 2 wrong usage.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct Command {
  std::string name;
  std::string summary;  // one line for the overview
  std::string help;     // full text for `--help`
  std::function<int(const std::vector<std::string>& args)> run;
};

std::vector<Command>& Commands();

struct CommandRegistrar {
  explicit CommandRegistrar(Command command) { Commands().push_back(std::move(command)); }
};

}  // namespace velmara::cli
