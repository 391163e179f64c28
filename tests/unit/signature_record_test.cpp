/*
 * Checks the fixed-layout signature records used by raw recovery and the files that hold them.
 * Editor text is parsed into bytes, Typed builds a record the way the editor would, and records go
 * through EncodeSignatureRecord and DecodeSignatureRecord at the field offsets named in
 * signature_format. Signature files are appended to and read back in a TempFolder. A decode
 * refusal shows as an empty result plus a non-empty error text, while ReadSignatureFile reports
 * through ok(), a user-facing message and a detail text.
 */
#include <gtest/gtest.h>

#include "common/utf16.h"
#include "raw/default_signatures.h"
#include "raw/signature_file.h"
#include "raw/signature_format.h"
#include "raw/signature_record.h"
#include "test_support.h"

namespace velmara {
namespace {

SignatureRecord Typed(const std::string& extension, const std::string& start) {
  SignatureRecord r;
  const std::u16string ext = Utf8ToUtf16(extension);
  // Keeps at most four UTF-16 units of the extension but stores the full typed length, so "html5"
  // is stored as "html" with length 5.
  r.extension = ext.substr(0, 4);
  r.extensionLength = static_cast<std::uint8_t>(ext.size());
  const auto bytes = ParseSignatureText(start);
  // Copies the parsed bytes into the front of the fixed start-signature array and records how many
  // there are.
  std::copy(bytes.begin(), bytes.end(), r.startSignature.begin());
  r.startSignatureLength = static_cast<std::uint8_t>(bytes.size());
  return r;
}

TEST(SignatureRecord, EditorTextsBecomeStoredFields) {
  // Tokens are hex bytes split on commas, with an optional 0x prefix and spaces trimmed; empty
  // tokens are skipped, so " , " gives no bytes.
  EXPECT_EQ(ParseSignatureText("FF,D8,FF"), (std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF}));
  EXPECT_EQ(ParseSignatureText("0xFF, 0xD8,,0xFF"), (std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF}));
  EXPECT_TRUE(ParseSignatureText(" , ").empty());

  std::string error;
  const auto jpeg = EncodeSignatureRecord(Typed("jpeg", "FF,D8,FF"));
  const auto html = DecodeSignatureRecord(EncodeSignatureRecord(Typed("html5", "3C,68")).data(), error);
  ASSERT_TRUE(html) << error;
  EXPECT_EQ(html->extensionText(), "html");
  EXPECT_EQ(html->extensionLength, 5);
  EXPECT_EQ(jpeg[signature_format::kExtensionLength], 4);
  EXPECT_EQ(jpeg[signature_format::kStartLength], 3);
  EXPECT_EQ(jpeg[signature_format::kStartSignature + 1], 0xD8);
  // Typed never sets recordIndex, so this is the value a freshly made record encodes with.
  EXPECT_EQ(jpeg[signature_format::kRecordIndex], 255);  // a new record's default
}

// Each default record must decode and re-encode to the same bytes and carry a category name.
TEST(SignatureRecord, DefaultSetSurvivesTheRoundTrip) {
  for (const SignatureRecord& r : DefaultSignatures()) {
    std::string error;
    const auto bytes = EncodeSignatureRecord(r);
    const auto back = DecodeSignatureRecord(bytes.data(), error);
    ASSERT_TRUE(back) << r.extensionText() << ": " << error;
    EXPECT_EQ(EncodeSignatureRecord(*back), bytes);
    EXPECT_FALSE(back->categoryText().empty());
  }
}

// Each case overwrites one field of a valid record with bytes that break a limit, read least
// significant byte first as the cases assume: {0x00, 0x02} gives a start offset of 512, one past
// the last offset the editor accepts, and 0x80 in the eighth byte makes the size negative.
TEST(SignatureRecord, HostileFieldsAreRefused) {
  const struct {
    const char* what;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"start signature longer than 10", signature_format::kStartLength, {11}},
      {"end signature longer than 10", signature_format::kEndLength, {200}},
      {"start offset beyond the sector", signature_format::kStartOffset, {0x00, 0x02}},
      {"negative start offset", signature_format::kStartOffset, {0xFF, 0xFF}},
      {"size field of 9 bytes", signature_format::kSizeFieldLength, {9, 0, 0, 0}},
      {"size field past the sector", signature_format::kSizeFieldOffset, {0x01, 0x02, 0, 0}},
      {"negative approximate size", signature_format::kApproximateSize, {0, 0, 0, 0, 0, 0, 0, 0x80}},
      {"huge skip size", signature_format::kSkipSize, {0, 0, 0, 0, 0, 0, 0, 0x10}},
  };
  for (const auto& c : cases) {
    auto bytes = EncodeSignatureRecord(Typed("bin", "01,02"));
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.offset));
    std::string error;
    EXPECT_FALSE(DecodeSignatureRecord(bytes.data(), error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

// Two appends give 346 bytes, so each record is 173 bytes, and the indexes run 0 and 1 by append
// order.
TEST(SignatureFile, AppendsWithRunningIndexesAndNeverTruncates) {
  test::TempFolder folder;
  const std::string path = folder.file("mine.txt");
  ASSERT_EQ(AppendSignatureRecord(path, Typed("jpg", "FF,D8")), 0);
  ASSERT_EQ(AppendSignatureRecord(path, Typed("png", "89,50")), 0);
  EXPECT_EQ(test::ReadWholeFile(path).size(), 346u);
  const auto contents = ReadSignatureFile(path);
  ASSERT_TRUE(contents.ok()) << contents.detail;
  ASSERT_EQ(contents.records.size(), 2u);
  EXPECT_EQ(contents.records[0].recordIndex, 0);
  EXPECT_EQ(contents.records[1].recordIndex, 1);
  EXPECT_EQ(contents.records[1].extensionText(), "png");
}

TEST(SignatureFile, RejectsWhatIsNotASignatureFile) {
  test::TempFolder folder;
  const auto one = EncodeSignatureRecord(Typed("jpg", "FF,D8"));
  std::vector<std::uint8_t> valid(one.begin(), one.end());
  std::vector<std::uint8_t> truncated = valid;
  // 173 + 100 bytes hold one whole record and the first 100 bytes of a second.
  truncated.resize(173 + 100, 0);
  // 173 * 6100 = 1055300 bytes, more than 1048576, so the last records end past 1 MiB.
  std::vector<std::uint8_t> huge(173 * 6100, 0);  // last record beyond 1 MiB
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {{"empty", {}}, {"shorter than a record", std::vector<std::uint8_t>(172, 0)},
               {"truncated last record", truncated}, {"too many records", huge}};
  for (const auto& c : cases) {
    test::WriteWholeFile(folder.file("s.txt"), c.bytes);
    EXPECT_EQ(ReadSignatureFile(folder.file("s.txt")).message, "Please select a valid file..") << c.what;
  }
  // A file that cannot be opened gets its own message, separate from the invalid-file one.
  EXPECT_EQ(ReadSignatureFile(folder.file("missing.txt")).message, "Cannot open the selected file");
}

// All 200 records are read even though every index byte is 7 and there are more than 128 of them.
TEST(SignatureFile, RecordsAreTakenByPositionNotByTheirIndexByte) {
  test::TempFolder folder;
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 200; ++i) {  // more than 128 records, index bytes all 7
    auto r = Typed("b" + std::to_string(i % 10), "01,02");
    r.recordIndex = 7;
    const auto one = EncodeSignatureRecord(r);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  test::WriteWholeFile(folder.file("many.txt"), bytes);
  const auto contents = ReadSignatureFile(folder.file("many.txt"));
  ASSERT_TRUE(contents.ok());
  EXPECT_EQ(contents.records.size(), 200u);
}

}  // namespace
}  // namespace velmara
