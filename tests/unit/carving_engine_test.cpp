/*
 * Carving tests build a zero-filled in-memory volume, write signature bytes at chosen offsets, run
 * the myJpg engine over it through Volume::Carve and compare the {start, size} pairs it reports.
 * Sig holds a signature with test defaults, and Make turns it into the SignatureRecord the engine
 * takes. Signatures are added before carving starts, because Carve adds them and then points the
 * engine at the reader and sets the volume size just before it carves. The cases cover where
 * starts may match, how ends, nesting, size fields, approximate sizes and skip sizes fix a file's
 * length, the observer's tree events, and saving found files into a folder.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/utf16.h"
#include "memory_reader.h"
#include "raw/carving_engine.h"
#include "raw/found_file_saver.h"
#include "raw/signature_format.h"
#include "test_support.h"

namespace velmara {

// gtest finds PrintTo by argument-dependent lookup, so it must sit in FoundFile's namespace rather
// than the anonymous one for failures to print {start, size}.
void PrintTo(const FoundFile& f, std::ostream* os) { *os << "{" << f.start << ", " << f.size << "}"; }

namespace {

// The field order is part of the tests: brace initialisers such as {riff, {}, 4096, 0, 4, 4, 8, 0}
// fill start, end, approximate, startOffset, sizeFieldOffset, sizeFieldLength, headerSize and
// includesHeader in that order. Cases without a size field rely on the -1 default.
struct Sig {
  std::vector<std::uint8_t> start, end;
  std::int64_t approximate = 1 << 20;
  std::int16_t startOffset = 0;
  std::int32_t sizeFieldOffset = -1, sizeFieldLength = 0, headerSize = 0;
  std::uint8_t includesHeader = 0;
  std::int64_t skip = 0;
  std::uint32_t flags = 0;
  std::string extension = "bin", category = "Things";
};

// Copies the signatures into the record's fixed arrays with their lengths stored as single bytes,
// and converts extension and category to UTF-16.
SignatureRecord Make(const Sig& s) {
  SignatureRecord r;
  r.extension = Utf8ToUtf16(s.extension);
  r.extensionLength = static_cast<std::uint8_t>(s.extension.size());
  std::copy(s.start.begin(), s.start.end(), r.startSignature.begin());
  r.startSignatureLength = static_cast<std::uint8_t>(s.start.size());
  std::copy(s.end.begin(), s.end.end(), r.endSignature.begin());
  r.endSignatureLength = static_cast<std::uint8_t>(s.end.size());
  r.approximateSize = s.approximate;
  r.startSignatureOffset = s.startOffset;
  r.sizeFieldOffset = s.sizeFieldOffset;
  r.sizeFieldLength = s.sizeFieldLength;
  r.headerSize = s.headerSize;
  r.sizeIncludesHeader = s.includesHeader;
  r.skipSize = s.skip;
  r.flags = s.flags;
  r.category = Utf8ToUtf16(s.category);
  return r;
}

class Volume {
 public:
  // Every byte starts at zero, so only bytes placed with Put can match a signature.
  explicit Volume(std::size_t size) : reader_(std::vector<std::uint8_t>(size, 0)) {}
  void Put(std::size_t offset, const std::vector<std::uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), reader_.bytes().begin() + static_cast<std::ptrdiff_t>(offset));
  }
  // Passing an engine lets the caller set an observer first and use the engine's found files
  // afterwards; without one, a local engine is used and only its list is returned.
  std::vector<FoundFile> Carve(const std::vector<Sig>& sigs, myJpg* keep = nullptr) {
    myJpg local;
    myJpg& engine = keep ? *keep : local;
    for (const Sig& s : sigs) engine.AddSignature(Make(s));
    engine.reader = &reader_;
    engine.volumeSize = reader_.bytes().size();
    engine.Carve("");
    return engine.foundFiles();
  }
  test::MemoryReader& reader() { return reader_; }

 private:
  test::MemoryReader reader_;
};


const std::vector<std::uint8_t> kPngStart{0x89, 0x50, 0x4E, 0x47}, kPngEnd{0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

TEST(CarvingEngine, EndSignatureAnywhereEndsTheFileRightAfterIt) {
  Volume v(64 * 1024);
  v.Put(4096, kPngStart);
  v.Put(4096 + 8192 + 100, kPngEnd);  // inside a sector, not at its start
  const auto found = v.Carve({{kPngStart, kPngEnd}});
  ASSERT_EQ(found.size(), 1u);
  // The end pattern starts at 4096 + 8292, and the size runs through its last byte: 8192 + 100
  // plus the 8 pattern bytes.
  EXPECT_EQ(found[0], (FoundFile{4096, 8192 + 100 + 8}));
}

TEST(CarvingEngine, StartSignaturesMatchOnlyAtTheirSectorOffset) {
  const struct {
    const char* what;
    std::size_t putAt;
    std::int16_t startOffset;
    std::vector<std::uint8_t> start;
    std::size_t expected;
  } cases[] = {
      {"at offset 0 of a sector", 1024, 0, {0xAB, 0xCD}, 1},
      {"off the sector start", 1030, 0, {0xAB, 0xCD}, 0},
      {"at its declared offset 300", 1024 + 300, 300, {0xAB, 0xCD}, 1},
      {"the low byte of 300 is not enough", 1024 + 44, 300, {0xAB, 0xCD}, 0},
      {"one byte never matches", 1024, 0, {0xAB}, 0},
      {"wildcard bytes match anything", 1024, 0, {0xAB, 0x2A, 0xEF}, 1},
      {"in the last sector of a 1 MiB chunk", 1048576 - 512, 0, {0xAB, 0xCD}, 1},
  };
  // A fresh 3 MiB volume per case holds the same three bytes at putAt. Offset 300 is 0x12C, whose
  // low byte is 44, so the case at sector offset 44 would match only if the offset were cut to 8
  // bits.
  for (const auto& c : cases) {
    Volume v(3 * 1048576);
    v.Put(c.putAt, {0xAB, 0xCD, 0xEF});
    Sig s{c.start, {}};
    s.startOffset = c.startOffset;
    EXPECT_EQ(v.Carve({s}).size(), c.expected) << c.what;
  }
}

TEST(CarvingEngine, FilesInsideFilesDoNotEndTheOuterOne) {
  Volume v(64 * 1024);
  const std::vector<std::uint8_t> start{0xFF, 0xD8, 0xFF}, end{0xFF, 0xD9};
  v.Put(0, start);
  v.Put(200, start);  // a thumbnail, not at a sector start
  v.Put(900, end);    // the thumbnail's end
  v.Put(5000, end);   // the outer file's end
  // The start at 200 is off a sector start and opens no file, yet its end at 900 must not close
  // the file at 0; the outer size is 5000 + 2.
  EXPECT_EQ(v.Carve({{start, end}}), (std::vector<FoundFile>{{0, 5002}}));

  // Two starts at sector starts: the later one is closed first.
  Volume w(64 * 1024);
  w.Put(0, start);
  w.Put(1024, start);
  w.Put(3000, end);
  w.Put(6000, end);
  // Sizes: 3000 + 2 - 1024 = 1978 for the inner file, reported first, and 6000 + 2 for the outer
  // one.
  EXPECT_EQ(w.Carve({{start, end}}), (std::vector<FoundFile>{{1024, 1978}, {0, 6002}}));
}

TEST(CarvingEngine, ContainerStartsInsideAnOpenFileBelongToIt) {
  Volume v(64 * 1024);
  const std::vector<std::uint8_t> start{0x50, 0x4B, 0x03, 0x04}, end{0x50, 0x4B, 0x05, 0x06};
  v.Put(0, start);
  v.Put(700, start);   // inner entries of the archive
  v.Put(2048, start);  // even at a sector start
  v.Put(9000, end);
  Sig zip{start, end};
  zip.flags = signature_format::kFlagNoNesting;
  // With kFlagNoNesting no start inside the open file opens another, even at sector start 2048, so
  // the archive ends at the first end pattern: 9000 + 4 bytes.
  EXPECT_EQ(v.Carve({zip}), (std::vector<FoundFile>{{0, 9004}}));
}

TEST(CarvingEngine, EndSignatureAcrossAChunkBoundaryIsFound) {
  Volume v(3 * 1048576);
  v.Put(1048576 - 2048, kPngStart);
  v.Put(1048576 - 3, kPngEnd);
  // The end pattern begins 3 bytes before the 1 MiB chunk boundary, so 5 of its 8 bytes lie in the
  // next chunk; the size is 2048 - 3 + 8 = 2048 + 5.
  EXPECT_EQ(v.Carve({{kPngStart, kPngEnd}}), (std::vector<FoundFile>{{1048576 - 2048, 2048 + 5}}));
}

TEST(CarvingEngine, SizesFromFieldsApproximationsAndCaps) {
  const std::vector<std::uint8_t> riff{0x52, 0x49, 0x46, 0x46};
  {  // RIFF: the field counts everything after the 8-byte header.
    Volume v(64 * 1024);
    v.Put(512, {0x52, 0x49, 0x46, 0x46, 0xF4, 0x01, 0x00, 0x00});
    Sig s{riff, {}, 4096, 0, 4, 4, 8, 0};
    // The 4-byte field at offset 4 reads 0x1F4 = 500 in little-endian order; with includesHeader 0
    // the 8-byte header is added, giving 508.
    EXPECT_EQ(v.Carve({s}), (std::vector<FoundFile>{{512, 508}}));
  }
  {  // A size field without an approximate size is never recorded.
    Volume v(64 * 1024);
    v.Put(512, {0x52, 0x49, 0x46, 0x46, 0xF4, 0x01, 0x00, 0x00});
    Sig s{riff, {}, 0, 0, 4, 4, 8, 0};
    EXPECT_TRUE(v.Carve({s}).empty());
  }
  {  // No end, no size field: the approximate size, cut at the volume end.
    Volume v(8192);
    v.Put(4096, riff);
    // The approximate size of 100000 is cut to the 8192 - 4096 = 4096 bytes left in the volume.
    EXPECT_EQ(v.Carve({{riff, {}, 100000}}), (std::vector<FoundFile>{{4096, 4096}}));
  }
  {  // An end far beyond the approximate size is cut to it.
    Volume v(64 * 1024);
    v.Put(0, kPngStart);
    v.Put(40000, kPngEnd);
    // The end would give 40000 + 8 = 40008 bytes, more than the approximate 1000, so 1000 is
    // reported.
    EXPECT_EQ(v.Carve({{kPngStart, kPngEnd, 1000}}), (std::vector<FoundFile>{{0, 1000}}));
  }
  {  // The skip size passes over starts inside the skipped stretch.
    Volume v(64 * 1024);
    v.Put(0, riff);
    v.Put(2048, riff);
    v.Put(8192, riff);
    Sig s{riff, {}, 100};
    s.skip = 4096;
    // From the start at 0 the next 4096 bytes are passed over, so the start at 2048 is ignored
    // while the one at 8192 is found; each size is the approximate 100.
    EXPECT_EQ(v.Carve({s}), (std::vector<FoundFile>{{0, 100}, {8192, 100}}));
  }
}

TEST(CarvingEngine, TreeTextsAndStop) {
  struct Observer : CarveObserver {
    std::vector<std::string> events;
    void RootInserted(const std::string& t) override { events.push_back("root:" + t); }
    void CategoryInserted(std::size_t, const std::string& t) override { events.push_back("cat:" + t); }
    void CategoryTextChanged(std::size_t, const std::string& t) override { events.push_back("text:" + t); }
    void FoundFileInserted(std::size_t, std::size_t i, const std::string& t) override {
      events.push_back("file" + std::to_string(i) + ":" + t);
    }
    void Finished() override { events.push_back("done"); }
  } observer;
  Volume v(64 * 1024);
  v.Put(1024, kPngStart);
  v.Put(3000, kPngEnd);
  myJpg engine;
  engine.observer = &observer;
  Sig png{kPngStart, kPngEnd};
  png.extension = "png";
  png.category = "Pictures";
  // Both signatures share the Pictures category but only the first ever matches; the expected
  // events hold one category insertion, a count of 1 in its text, one file whose text begins with
  // 2560, and a final done.
  Sig other = png;
  other.start = {0x11, 0x22};
  v.Carve({png, other}, &engine);
  EXPECT_EQ(observer.events, (std::vector<std::string>{"root:RAW RECOVERY ", "cat:Pictures", "text:Pictures (1)",
                                                       "file0:2560 .png", "done"}));
}

TEST(CarvedFiles, AreSavedWithExactBytesInsideTheFolder) {
  Volume v(64 * 1024);
  v.Put(1024, kPngStart);
  v.Put(1024 + 600, {1, 2, 3});
  v.Put(3000, kPngEnd);
  myJpg engine;
  Sig png{kPngStart, kPngEnd};
  png.extension = "png";
  // The category holds a parent-directory step; the file must land in .._Pictures inside the
  // output folder, the name SafeHostName gives it.
  png.category = "../Pictures";
  v.Carve({png}, &engine);
  test::TempFolder out;
  NullProgress progress;
  const auto result = SaveFoundFiles(engine, v.reader(), 0, {}, out.path(), progress);
  EXPECT_EQ(result.saved, 1u);
  const auto bytes = test::ReadWholeFile(out.file(".._Pictures/2560 .png"));
  // The saved bytes run from the start at 1024 through the end pattern's last byte at 3007,
  // including the 1, 2, 3 placed between them.
  const std::vector<std::uint8_t> expected(v.reader().bytes().begin() + 1024, v.reader().bytes().begin() + 3008);
  EXPECT_EQ(bytes, expected);
}

}  // namespace
}  // namespace velmara
