/*
 * RunDiskImageExport is driven with a factory that makes a FakeReader, and its effects are
 * recorded: reads asked of the reader, progress ranges, positions and status texts, control calls
 * and message texts, plus the output file's bytes, size and allocated blocks. The export opens the
 * reader, copies the virtual disk in 5 MiB pieces into a new file, leaves unallocated stretches as
 * holes, and ends early on the stop flag or a failed read. The tests that check it expect the
 * app's diskReader and diskSectorCount to be empty afterwards, whether the export succeeded or
 * failed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/disk_image_export.h"
#include "platform/host_files.h"
#include "platform/read_only_file.h"
#include "test_support.h"

namespace velmara {
namespace {

constexpr std::uint64_t kMiB = 1 << 20;

// A disk of `size` bytes in 1 MiB blocks; byte i of an allocated block is
// a function of i, unallocated blocks read as zeros.
class FakeReader final : public readWriteInterface {
 public:
  std::uint64_t size = 0;
  // A block index past the end of the vector counts as allocated, so an empty vector makes the
  // whole disk allocated.
  std::vector<bool> allocated;  // per 1 MiB block; missing = allocated
  bool opens = true;
  // A read at exactly this offset returns 0 bytes; reads at any other offset are unaffected.
  std::uint64_t failAt = UINT64_MAX;  // readAt at this offset delivers nothing
  // Set to the run's stop flag, the first read raises it and then forgets it, so the stop arrives
  // once, during the first piece.
  std::atomic<bool>* stopAfterFirstRead = nullptr;
  std::vector<std::pair<std::uint64_t, std::uint64_t>>* reads = nullptr;

  // The low bit is forced to 1 so an allocated byte is never zero and any zero in the output comes
  // from a hole; the block-number term makes each MiB differ, so a piece written at the wrong
  // offset shows.
  static std::uint8_t ByteAt(std::uint64_t i) { return static_cast<std::uint8_t>((i * 7 + (i >> 20) * 13) | 1); }
  bool Allocated(std::uint64_t block) const { return block >= allocated.size() || allocated[block]; }

  bool open(const std::string&) override {
    // imageSize follows size so the zero-size case has an image file size to fall back on: size 0
    // gives 1234.
    imageSize = size / 2 + 1234;
    return opens;
  }
  std::uint64_t virtualSize() const override { return size; }
  // True when any 1 MiB block touched by [offset, offset + length) is allocated.
  bool rangeAllocated(std::uint64_t offset, std::uint64_t length) const override {
    for (std::uint64_t b = offset / kMiB; b <= (offset + length - 1) / kMiB; ++b)
      if (Allocated(b)) return true;
    return false;
  }
  std::uint64_t readAt(std::uint64_t offset, void* buffer, std::uint64_t length) override {
    if (reads) reads->push_back({offset, length});
    if (stopAfterFirstRead) stopAfterFirstRead->store(true);
    stopAfterFirstRead = nullptr;
    // The failing read is logged before it fails, so the read list includes the failed piece.
    if (offset == failAt) return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::uint64_t i = 0; i < length; ++i) out[i] = Allocated((offset + i) / kMiB) ? ByteAt(offset + i) : 0;
    return length;
  }
};

// Every message must use the app caption and the information icon; file and folder choices are
// declined.
class RecordingDialogs final : public UserDialogs {
 public:
  std::vector<std::string> texts;
  MessageAnswer ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon,
                            MessageButtons) override {
    EXPECT_EQ(caption, "Velmara v17.0");
    EXPECT_EQ(icon, MessageIcon::Information);
    texts.push_back(text);
    return MessageAnswer::Ok;
  }
  std::optional<std::string> ChooseFile(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> ChooseFolder(const std::string&) override { return std::nullopt; }
};

class RecordingProgress final : public ProgressSink {
 public:
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  std::vector<std::int64_t> positions;
  std::vector<std::string> statuses;
  void SetRange(std::int64_t lower, std::int64_t upper) override { ranges.push_back({lower, upper}); }
  void SetPosition(std::int64_t position) override { positions.push_back(position); }
  void SetStatus(const std::string& text) override { statuses.push_back(text); }
};

class RecordingControls final : public ExportControls {
 public:
  std::vector<std::string> calls;
  void SetNavigationEnabled(bool enabled) override { calls.push_back(enabled ? "enable" : "disable"); }
  void ShowProgress(bool visible) override { calls.push_back(visible ? "show" : "hide"); }
};

// Each Run gets a fresh FakeReader from the factory, wired to this run's reads list and shaped by
// setUp before the export opens it.
struct ExportRun {
  CDunmereApp app;
  std::atomic<bool> stop{false};
  RecordingDialogs dialogs;
  RecordingProgress progress;
  RecordingControls controls;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;

  void Run(const std::string& output, std::function<void(FakeReader&)> setUp) {
    RunDiskImageExport(app, "/images/disk.vhdx", output, stop, dialogs, progress, controls, [&] {
      auto reader = std::make_unique<FakeReader>();
      reader->reads = &reads;
      setUp(*reader);
      return reader;
    });
  }
};

// Builds the expected disk bytes by reading through a fresh reader with the same allocation map
// from offset 0; its size field is not used, and with no reads list nothing is logged.
std::vector<std::uint8_t> Expected(const FakeReader& shape, std::uint64_t length) {
  std::vector<std::uint8_t> bytes(length);
  FakeReader copy;
  copy.allocated = shape.allocated;
  copy.readAt(0, bytes.data(), length);
  return bytes;
}

// A full export disables navigation, shows progress, then hides it and enables navigation again.
const std::vector<std::string> kNormalControls = {"disable", "show", "hide", "enable"};

// The name is the image's file name plus .img; a taken name gets a number prefix 1, 2, and so on
// that depends on the names already in the output folder, not on the image's folder, and an image
// path without a folder gives Recovered_diskimg.img.
TEST(ExportOutputPath, NamesAfterTheImageAndNeverReusesAName) {
  test::TempFolder folder;
  const std::string dir = folder.path();
  EXPECT_EQ(ExportOutputPath("/vm/disk.vhdx", dir), dir + "/disk.vhdx.img");
  EXPECT_EQ(ExportOutputPath("/vm/disk.vhdx", dir + "/"), dir + "/disk.vhdx.img");
  test::WriteWholeFile(dir + "/disk.vhdx.img", {1});
  EXPECT_EQ(ExportOutputPath("/vm/disk.vhdx", dir), dir + "/1disk.vhdx.img");
  test::WriteWholeFile(dir + "/1disk.vhdx.img", {1});
  EXPECT_EQ(ExportOutputPath("/other/disk.vhdx", dir), dir + "/2disk.vhdx.img");
  EXPECT_EQ(ExportOutputPath("disk.vhdx", dir), dir + "/Recovered_diskimg.img");
  test::WriteWholeFile(dir + "/Recovered_diskimg.img", {1});
  EXPECT_EQ(ExportOutputPath("disk.vhdx", dir), dir + "/1Recovered_diskimg.img");
}

TEST(DiskImageExport, TwelveMegabytesInThreePiecesWithTheTextsOfEachStep) {
  test::TempFolder folder;
  ExportRun run;
  // 777 only shows that the open replaces the count; the export leaves it at 0 when it ends.
  run.app.diskSectorCount = 777;  // replaced by the open
  const std::string out = folder.file("disk.img");
  run.Run(out, [](FakeReader& r) { r.size = 12 * kMiB; });
  EXPECT_TRUE(run.dialogs.texts.empty());
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces = {
      {0, 5 * kMiB}, {5 * kMiB, 5 * kMiB}, {10 * kMiB, 2 * kMiB}};
  EXPECT_EQ(run.reads, pieces);
  // The range is the disk in 512-byte sectors: 12 MiB / 512 = 24576; the position stays at 0 until
  // 10 MiB = 20480 sectors, and reaching 12 MiB does not move it again.
  EXPECT_EQ(run.progress.ranges, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 24576}}));
  EXPECT_EQ(run.progress.positions, (std::vector<std::int64_t>{0, 20480}));  // moves once, at 10 MiB
  // 5 / 1024 = 0.004883 GB and 12 / 1024 = 0.011719 GB; the texts are matched exactly, missing
  // spaces included.
  EXPECT_EQ(run.progress.statuses, (std::vector<std::string>{
                                       "5 MB of12 MB or0.004883 GB of0.011719 GB Saved",
                                       "10 MB of12 MB or0.009766 GB of0.011719 GB Saved",
                                       "12 MB of12 MB or0.011719 GB of0.011719 GB Saved",
                                       "Image Saved, click next to continue recovery proess.",
                                   }));
  EXPECT_EQ(run.controls.calls, kNormalControls);
  EXPECT_EQ(test::ReadWholeFile(out), Expected(FakeReader{}, 12 * kMiB));
  EXPECT_FALSE(run.app.diskReader);
  EXPECT_EQ(run.app.diskSectorCount, 0u);
}

TEST(DiskImageExport, UnallocatedStretchesBecomeHolesThatReadAsZeros) {
  test::TempFolder folder;
  ExportRun run;
  const std::string out = folder.file("disk.img");
  std::vector<bool> allocated(24, false);
  allocated[0] = allocated[6] = allocated[23] = true;
  run.Run(out, [&](FakeReader& r) {
    r.size = 24 * kMiB;
    r.allocated = allocated;
  });
  // Allocated blocks are 0, 6 and 23 of 24, three reads are expected, and everything else must
  // read back as zeros from the file.
  EXPECT_TRUE(run.dialogs.texts.empty());
  // Pieces 2 and 3 (5-15 MiB) hold no allocated block and are never read.
  EXPECT_EQ(run.reads.size(), 3u);
  FakeReader shape;
  shape.allocated = allocated;
  EXPECT_EQ(test::ReadWholeFile(out), Expected(shape, 24 * kMiB));
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  // st_blocks counts 512-byte units; less than 12 MiB of storage for a 24 MiB file means zero
  // stretches were left as holes.
  EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, 12 * kMiB);
}

TEST(DiskImageExport, EmptyGigabyteIsAllHolesWithTheDocumentedStatus) {
  test::TempFolder folder;
  ExportRun run;
  const std::string out = folder.file("disk.img");
  run.Run(out, [](FakeReader& r) {
    r.size = 1024 * kMiB;
    r.allocated.assign(1024, false);
  });
  // With nothing allocated no piece is read, yet the status texts still report each step.
  EXPECT_TRUE(run.reads.empty());
  EXPECT_NE(std::find(run.progress.statuses.begin(), run.progress.statuses.end(),
                      "100 MB of1024 MB or0.097656 GB of1.000000 GB Saved"),
            run.progress.statuses.end());
  // One position for the start and one per 10 MiB: 1024 / 10 = 102 moves.
  EXPECT_EQ(run.progress.positions.size(), 1u + 102u);
  EXPECT_EQ(FileSizeOf(out), 1024 * kMiB);
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  // Zero allocated blocks for a 1 GiB file: the whole image is one hole.
  EXPECT_EQ(st.st_blocks, 0);
}

TEST(DiskImageExport, StopEndsAfterTheCurrentPieceAndClearsTheFlag) {
  test::TempFolder folder;
  ExportRun run;
  const std::string out = folder.file("disk.img");
  run.Run(out, [&](FakeReader& r) {
    r.size = 40 * kMiB;
    r.stopAfterFirstRead = &run.stop;
  });
  // The flag raised during the first read is cleared again, only the first 5 MiB piece stays in
  // the file, and no per-piece status is shown.
  EXPECT_FALSE(run.stop.load());
  // Later pieces may have been read ahead, but nothing after the stop stays in the file.
  EXPECT_LE(run.reads.size(), 3u);
  EXPECT_EQ(FileSizeOf(out), 5 * kMiB);
  EXPECT_EQ(run.progress.statuses, std::vector<std::string>{"Image Saved, click next to continue recovery proess."});
  EXPECT_EQ(run.controls.calls, kNormalControls);
}

// Failures before the copy skip show but still hide and re-enable; a failed open shows no message;
// 1 << 60 bytes is more than the target can hold; a failed read at 10 MiB ends the copy with no
// message and keeps the first 10 MiB.
TEST(DiskImageExport, FailuresAndTheirMessages) {
  test::TempFolder folder;
  const std::string existing = folder.file("existing.img");
  test::WriteWholeFile(existing, {9, 9, 9});
  const struct Case {
    const char* what;
    std::function<void(FakeReader&)> setUp;
    std::string output;
    std::vector<std::string> messages;
    std::vector<std::string> controls;
    bool outputLeft;
    std::uint64_t outputSize;
  } cases[] = {
      {"open fails: the reader has said why", [](FakeReader& r) { r.opens = false; }, folder.file("a.img"), {},
       {"disable", "hide", "enable"}, false, 0},
      {"existing file is never replaced", [](FakeReader& r) { r.size = kMiB; }, existing, {"File cannot be Created"},
       {"disable", "hide", "enable"}, true, 3},
      {"target too small for the whole image", [](FakeReader& r) { r.size = std::uint64_t{1} << 60; },
       folder.file("huge.img"), {"Insufficient Disk Space in saving Location"}, {"disable", "hide", "enable"}, false, 0},
      {"output folder missing", [](FakeReader& r) { r.size = kMiB; }, folder.file("no/such/folder.img"),
       {"File cannot be Created"}, {"disable", "hide", "enable"}, false, 0},
      {"read failure ends the loop quietly", [](FakeReader& r) {
         r.size = 20 * kMiB;
         r.failAt = 10 * kMiB;
       },
       folder.file("short.img"), {}, kNormalControls, true, 10 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExportRun run;
    run.Run(c.output, c.setUp);
    EXPECT_EQ(run.dialogs.texts, c.messages);
    EXPECT_EQ(run.controls.calls, c.controls);
    EXPECT_EQ(PathExists(c.output), c.outputLeft);
    if (c.outputLeft) {
      EXPECT_EQ(FileSizeOf(c.output), c.outputSize);
    }
    // Whatever the outcome, the reader is released and the sector count reset.
    EXPECT_FALSE(run.app.diskReader);
    EXPECT_EQ(run.app.diskSectorCount, 0u);
  }
  // The file that already existed keeps its three bytes.
  EXPECT_EQ(test::ReadWholeFile(existing), (std::vector<unsigned char>{9, 9, 9}));
}

// When the factory returns no reader, a message is shown with no control calls, the app's current
// reader is left as it was, and no file is created.
TEST(DiskImageExport, NoReaderMeansInformationLost) {
  CDunmereApp app;
  app.diskReader = std::make_unique<FakeReader>();
  const readWriteInterface* before = app.diskReader.get();
  std::atomic<bool> stop{false};
  RecordingDialogs dialogs;
  RecordingProgress progress;
  RecordingControls controls;
  RunDiskImageExport(app, "/images/disk.vhdx", "/tmp/never.img", stop, dialogs, progress, controls,
                     [] { return std::unique_ptr<readWriteInterface>(); });
  EXPECT_EQ(dialogs.texts, std::vector<std::string>{"Information lost, Click Back button and parse again"});
  EXPECT_TRUE(controls.calls.empty());
  EXPECT_EQ(app.diskReader.get(), before);
  EXPECT_FALSE(PathExists("/tmp/never.img"));
}

// With a virtual size of 0 the export falls back to the image file size of 1234 bytes; the
// expected 1024 bytes are the two whole 512-byte sectors in 1234.
TEST(DiskImageExport, ZeroSectorCountFallsBackToTheImageFileSize) {
  test::TempFolder folder;
  ExportRun run;
  const std::string out = folder.file("disk.img");
  run.Run(out, [](FakeReader& r) { r.size = 0; });  // open sets imageSize to 1234 bytes
  EXPECT_EQ(FileSizeOf(out), 1024u);
}

}  // namespace
}  // namespace velmara
