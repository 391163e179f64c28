/*
 * Case-insensitive comparisons built on one byte-lowering helper. The prefix and suffix checks
 * first compare lengths, then compare the matching slice with EqualsIgnoreCase. ToLowerAscii
 * copies the text and lowers each byte.
 */
#include "common/text_compare.h"

#include <cctype>

namespace velmara {

namespace {
// The char is cast to unsigned char first, because std::tolower takes only unsigned char values or
// EOF. Lowering follows the current C locale.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  // The length test comes first so substr never gets an offset past the end. An empty suffix
  // always matches.
  return text.size() >= suffix.size() && EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

}  // namespace velmara
