/*
 * Prints one volume entry, given its facts and path, as a tab-separated line or as one JSON
 * object. Time stamps in the facts are optional: Iso turns a missing one into an empty column, and
 * JsonTime turns it into a JSON null. The text form shows only path, kind, size, deleted state,
 * modified time and size text. The JSON form adds the other time stamps and the parser's display
 * texts.
 */
#include "cli/entry_row.h"

#include <cstdio>

#include "cli/arguments.h"

namespace velmara::cli {

namespace {

std::string Iso(const std::optional<UtcTime>& t) { return t ? IsoText(*t) : std::string(); }

std::string JsonTime(const std::optional<UtcTime>& t) { return t ? JsonString(IsoText(*t)) : "null"; }

}  // namespace

void PrintEntryRow(const VolumeParser& parser, VolumeParser::EntryId entry, const EntryFacts& facts,
                   const std::string& path, bool json) {
  const FileTimeTexts texts = parser.TimesText(entry);
  const std::string sizeText = parser.SizeTextOf(entry);
  // Any entry that is not a folder is printed as "file".
  const char* kind = facts.isFolder ? "dir" : "file";
  if (json) {
    std::printf("{\"path\":%s,\"kind\":\"%s\",\"size\":%llu,\"deleted\":%s,\"created\":%s,\"modified\":%s,"
                "\"accessed\":%s,\"sizeText\":%s,\"createdText\":%s,\"modifiedText\":%s,\"accessedText\":%s,"
                "\"attributesText\":%s}\n",
                JsonString(path).c_str(), kind, static_cast<unsigned long long>(facts.size),
                facts.deleted ? "true" : "false", JsonTime(facts.created).c_str(), JsonTime(facts.modified).c_str(),
                JsonTime(facts.accessed).c_str(), JsonString(sizeText).c_str(), JsonString(texts.created).c_str(),
                JsonString(texts.modified).c_str(), JsonString(texts.accessed).c_str(),
                JsonString(texts.attributes).c_str());
  } else {
    std::printf("%s\t%s\t%llu\t%s\t%s\t%s\n", path.c_str(), kind, static_cast<unsigned long long>(facts.size),
                facts.deleted ? "deleted" : "live", Iso(facts.modified).c_str(), sizeText.c_str());
  }
}

}  // namespace velmara::cli
