// Case-insensitive comparisons of ASCII texts (type texts, extensions).
#pragma once
#include <string>
#include <string_view>

namespace velmara {

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);
std::string ToLowerAscii(std::string_view text);

}  // namespace velmara
