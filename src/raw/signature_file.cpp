/*
 * Reads and appends the binary signature file of back-to-back 173-byte records. ReadSignatureFile
 * checks the length, loads the whole file and decodes each record, rejecting the file at the first
 * bad one. AppendSignatureRecord encodes one record and writes it right after the last whole
 * record.
 */
#include "raw/signature_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/host_files.h"
#include "platform/read_only_file.h"
#include "raw/signature_format.h"

namespace velmara {

namespace sf = signature_format;

SignatureFileContents ReadSignatureFile(const std::string& path) {
  SignatureFileContents result;
  ReadOnlyFile file;
  if (file.Open(path) != 0) {
    result.message = "Cannot open the selected file";
    return result;
  }
  const std::uint64_t length = file.Size();
  // Every rejection clears the records, so a failed result never carries a partial list.
  auto invalid = [&](const std::string& why) {
    result.message = "Please select a valid file..";
    result.detail = why;
    result.records.clear();
    return result;
  };
  if (length < sf::kRecordSize) return invalid("shorter than one record");
  if (length % sf::kRecordSize != 0) return invalid("the last record is truncated");
  const std::uint64_t last = length - sf::kRecordSize;
  // The last record may start at most 1048576 bytes in, which allows up to 6062 records (6061 ×
  // 173 = 1048553).
  if (last > sf::kMaxLastRecordOffset) return invalid("more records than a signature file holds");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  if (!file.ReadExactAt(0, bytes.data(), bytes.size())) return invalid("cannot be read");
  // Every record is read by its position, whatever index byte it carries, so
  // that merged files and sets of more than 128 records work.
  for (std::uint64_t offset = 0; offset < length; offset += sf::kRecordSize) {
    std::string why;
    auto record = DecodeSignatureRecord(bytes.data() + offset, why);
    if (!record) return invalid("record " + std::to_string(offset / sf::kRecordSize) + ": " + why);
    result.records.push_back(*record);
  }
  return result;
}

int AppendSignatureRecord(const std::string& path, SignatureRecord record) {
  // O_CREAT makes a missing file, so the first append starts a new list at offset 0.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  // The index is the count of whole records, kept in one byte: with 300 records (end 51900) it
  // becomes 300 mod 256 = 44.
  record.recordIndex = static_cast<std::uint8_t>(static_cast<std::uint64_t>(end) / sf::kRecordSize);
  const auto bytes = EncodeSignatureRecord(record);
  // Appends after the last whole record, so a damaged tail never shifts later records.
  const off_t at = static_cast<off_t>((static_cast<std::uint64_t>(end) / sf::kRecordSize) * sf::kRecordSize);
  const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), at);
  // A short write that reports no error is returned as ENOSPC.
  const int err = written == static_cast<ssize_t>(bytes.size()) ? 0 : (written < 0 ? errno : ENOSPC);
  ::close(fd);
  return err;
}

std::string DefaultSignatureFilePath() { return ExecutableFolder() + "/" + kDefaultSignatureFileName; }

}  // namespace velmara
