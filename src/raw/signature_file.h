// Reading and appending the binary signature file ("FileSetting.txt").
#pragma once
#include <string>
#include <vector>

#include "raw/signature_record.h"

namespace velmara {

inline constexpr const char* kDefaultSignatureFileName = "FileSetting.txt";

struct SignatureFileContents {
  // Empty when the file was accepted; otherwise the page's message
  // ("Cannot open the selected file" or "Please select a valid file..").
  std::string message;
  std::string detail;  // why, for the command line
  std::vector<SignatureRecord> records;
  bool ok() const { return message.empty(); }
};

SignatureFileContents ReadSignatureFile(const std::string& path);
// Appends `record` with its index set to the number of records already there.
// Returns 0 or the system error number.
int AppendSignatureRecord(const std::string& path, SignatureRecord record);
// The executable's folder + "FileSetting.txt".
std::string DefaultSignatureFilePath();

}  // namespace velmara
