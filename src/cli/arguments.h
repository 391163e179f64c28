// A small parser for "IMAGE [--flag] [--option VALUE] ..." argument lists.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmara::cli {

class Arguments {
 public:
  // `flags` take no value, `options` take one; anything else starting with
  // "--" is a usage error, as is a missing value.
  Arguments(const std::vector<std::string>& args, std::set<std::string> flags, std::set<std::string> options);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::vector<std::string>& positional() const { return positional_; }
  bool has(const std::string& flag) const { return present_.count(flag) != 0; }
  std::optional<std::string> value(const std::string& option) const;
  // A decimal number option; sets the usage error when it is not one.
  std::optional<std::int64_t> number(const std::string& option);

 private:
  std::set<std::string> flags_, options_, present_;
  std::vector<std::pair<std::string, std::string>> values_;
  std::vector<std::string> positional_;
  std::string error_;
};

// Prints "velmara-cli: <message>" on stderr and returns the failure status.
int Fail(const std::string& message);
// Prints the usage error and returns the usage status.
int UsageError(const std::string& command, const std::string& message);

// JSON string literal (quotes and escapes included).
std::string JsonString(const std::string& text);

}  // namespace velmara::cli
