// The common parser interface over Fat16Class, Fat32Class and Fat64Class.
#pragma once
#include <memory>

#include "fs/volume_parser.h"

namespace velmara::fat {

std::unique_ptr<VolumeParser> MakeFat16Parser(readWriteInterface& reader, const ParseOptions& options);
std::unique_ptr<VolumeParser> MakeFat32Parser(readWriteInterface& reader, const ParseOptions& options);
std::unique_ptr<VolumeParser> MakeExFatParser(readWriteInterface& reader, const ParseOptions& options);

}  // namespace velmara::fat
