// One listed entry as `ls` and `search` print it: a tab-separated line or a
// JSON Lines object.
#pragma once
#include <string>

#include "fs/volume_parser.h"

namespace velmara::cli {

void PrintEntryRow(const VolumeParser& parser, VolumeParser::EntryId entry, const EntryFacts& facts,
                   const std::string& path, bool json);

}  // namespace velmara::cli
