// velmara-cli: one subcommand per layer over the same core as the GUI.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_registry.h"

namespace velmara::cli {

// This is a function-local static, so registrars in other files can append to it during static
// initialisation without depending on the order in which files are initialised.
std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

}  // namespace velmara::cli

namespace {
void PrintOverview() {
  // The list is copied so that sorting it by name for display leaves the registration order
  // unchanged.
  auto commands = velmara::cli::Commands();
  std::sort(commands.begin(), commands.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  std::printf("usage: velmara-cli COMMAND IMAGE [options]\n\nRecovers files from virtual disk images "
              "(VHDX, VHD, VDI, VMDK or a raw disk image).\n\ncommands:\n");
  for (const auto& c : commands) std::printf("  %-12s %s\n", c.name.c_str(), c.summary.c_str());
  std::printf("\n`velmara-cli COMMAND --help` describes a command.\n");
}
}  // namespace

int main(int argc, char** argv) {
  using namespace velmara::cli;
  std::vector<std::string> args(argv + 1, argv + argc);
  // With no arguments the overview is printed but the exit status is the usage code; an explicit
  // help request exits 0.
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintOverview();
    return args.empty() ? kExitUsage : kExitOk;
  }
  // Commands are matched by exact name, and the first match runs with the remaining arguments.
  for (const auto& command : Commands()) {
    if (command.name != args[0]) continue;
    std::vector<std::string> rest(args.begin() + 1, args.end());
    // --help anywhere after the command name prints that command's help instead of running it.
    if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
      std::printf("%s", command.help.c_str());
      return kExitOk;
    }
    return command.run(rest);
  }
  std::fprintf(stderr, "velmara-cli: unknown command '%s' (try --help)\n", args[0].c_str());
  return kExitUsage;
}
