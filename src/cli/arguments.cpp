/*
 * Splits a command's argument list into flags, options with values and positional words, checking
 * them against the sets the command declares. It also holds small helpers for error output and
 * JSON strings. All parsing happens in the constructor, and the first error stops it, so later
 * words are not collected.
 */
#include "cli/arguments.h"

#include <cstdio>

#include "cli/command_registry.h"

namespace velmara::cli {

Arguments::Arguments(const std::vector<std::string>& args, std::set<std::string> flags,
                     std::set<std::string> options)
    : flags_(std::move(flags)), options_(std::move(options)) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Only words longer than two characters that start with "--" are options; "--" alone and "-x"
    // are positional.
    if (a.size() > 2 && a.rfind("--", 0) == 0) {
      if (flags_.count(a)) {
        present_.insert(a);
      } else if (options_.count(a)) {
        if (i + 1 >= args.size()) {
          error_ = a + " needs a value";
          return;
        }
        present_.insert(a);
        // The next word is taken as the value even if it starts with "--", so "--max --json" gives
        // --max the value "--json".
        values_.emplace_back(a, args[++i]);
      } else {
        error_ = "unknown option " + a;
        return;
      }
    } else {
      positional_.push_back(a);
    }
  }
}

std::optional<std::string> Arguments::value(const std::string& option) const {
  // The search runs from the end, so a repeated option's last value wins.
  for (auto it = values_.rbegin(); it != values_.rend(); ++it)
    if (it->first == option) return it->second;
  return std::nullopt;
}

std::optional<std::int64_t> Arguments::number(const std::string& option) {
  auto text = value(option);
  if (!text) return std::nullopt;
  try {
    std::size_t used = 0;
    const long long v = std::stoll(*text, &used, 10);
    // stoll skips leading white space, but the whole text must be used: "12" and " 12" pass, while
    // "12k", "" and out-of-range numbers fail.
    if (used == text->size()) return v;
  } catch (...) {
  }
  // An earlier error is kept, and the call still returns nothing.
  if (error_.empty()) error_ = option + " needs a whole number, not '" + *text + "'";
  return std::nullopt;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "velmara-cli: %s\n", message.c_str());
  return kExitFailure;
}

int UsageError(const std::string& command, const std::string& message) {
  std::fprintf(stderr, "velmara-cli %s: %s (try velmara-cli %s --help)\n", command.c_str(), message.c_str(),
               command.c_str());
  return kExitUsage;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

}  // namespace velmara::cli
