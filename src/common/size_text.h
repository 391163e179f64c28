// The one size text: "%.2f GB", "%.2f MB", "%.2f KB" or "%lld Bytes".
#pragma once
#include <cstdint>
#include <string>

namespace velmara {

std::string SizeText(std::uint64_t bytes);

}  // namespace velmara
