/*
 * Implements the export subcommand, which writes the whole virtual disk of IMAGE into a new flat
 * file through the shared RunDiskImageExport routine. It first opens the image to learn the
 * expected byte count, then picks or checks the output path. It adapts the export's dialog and
 * progress interfaces to stderr and installs a SIGINT handler that sets gStop, which is passed to
 * the export. StderrDialogs and TerminalProgress share the onTerminalLine flag, so a message
 * printed while a status line is showing starts on a fresh line. Success is checked afterwards: no
 * message shown, no interrupt, and an output file of exactly the expected size.
 */
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "app/disk_image_export.h"
#include "cli/arguments.h"
#include "cli/command_registry.h"
#include "disk/open_image.h"
#include "platform/host_files.h"
#include "platform/read_only_file.h"

namespace velmara::cli {
namespace {

// Written from the signal handler, so it is atomic. It is reset before each export.
std::atomic<bool> gStop{false};
// Has C linkage for std::signal and only stores the flag.
extern "C" void OnInterrupt(int) { gStop.store(true); }

// Every box the export raises is a failure; the command line prints it.
class StderrDialogs final : public UserDialogs {
 public:
  // Ends any half-drawn status line, prints the text to stderr and records that a message
  // appeared. The answer is always Ok because there is no one to ask.
  MessageAnswer ShowMessage(const std::string&, const std::string& text, MessageIcon, MessageButtons) override {
    std::fprintf(stderr, "%svelmara-cli: %s\n", onTerminalLine ? "\n" : "", text.c_str());
    onTerminalLine = false;
    shown = true;
    return MessageAnswer::Ok;
  }
  // There is no picker here, so every file or folder request is declined.
  std::optional<std::string> ChooseFile(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> ChooseFolder(const std::string&) override { return std::nullopt; }
  // Read after the export: any message shown makes the command fail.
  bool shown = false;
  bool onTerminalLine = false;
};

// The status line on the terminal, redrawn at most a few times a second.
class TerminalProgress final : public ProgressSink {
 public:
  explicit TerminalProgress(StderrDialogs& dialogs) : dialogs_(dialogs) {}
  void SetStatus(const std::string& text) override {
    const auto now = std::chrono::steady_clock::now();
    // An update within 200 ms of the last one drawn is dropped, unless its text starts with "Image
    // Saved", so that final status is always drawn.
    if (now - last_ < std::chrono::milliseconds(200) && text.rfind("Image Saved", 0) != 0) return;
    last_ = now;
    // The carriage return redraws the same line, and ESC[K clears whatever a longer earlier text
    // left behind.
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    dialogs_.onTerminalLine = true;
  }
  // Ends the status line with a newline so later output starts on its own line.
  void Finish() {
    if (dialogs_.onTerminalLine) std::fprintf(stderr, "\n");
    dialogs_.onTerminalLine = false;
  }

 private:
  StderrDialogs& dialogs_;
  std::chrono::steady_clock::time_point last_{};
};

// The export's navigation and progress-bar switches have nothing to act on here.
struct NoControls final : ExportControls {
  void SetNavigationEnabled(bool) override {}
  void ShowProgress(bool) override {}
};

int RunExport(const std::vector<std::string>& raw) {
  Arguments args(raw, {}, {});
  if (!args.ok()) return UsageError("export", args.error());
  if (args.positional().size() != 2) return UsageError("export", "expected IMAGE and OUTPUT");
  const std::string& image = args.positional()[0];
  std::string output = args.positional()[1];

  std::string error;
  std::uint64_t expected = 0;
  {
    const auto probe = OpenImageByContent(image, error);
    if (!probe) return Fail(error);
    // The size is rounded down to whole 512-byte sectors, so 1,000,000 bytes gives 999,936. A zero
    // virtual size falls back to the image file's size. The probe reader goes out of scope at the
    // end of this block.
    expected = probe->virtualSize() / 512 * 512;
    if (expected == 0) expected = probe->imageSize / 512 * 512;
  }
  if (IsFolder(output)) {
    // The image's own name makes the output name, so give the naming rule a full path.
    std::error_code ec;
    // If making the path absolute fails, the path is used as given.
    const std::string absolute = std::filesystem::absolute(image, ec).string();
    output = ExportOutputPath(ec ? image : absolute, output);
    // An empty result means the naming rule found no free name in the folder.
    if (output.empty()) return Fail("no free output name in " + args.positional()[1]);
  } else if (PathExists(output)) {
    return Fail("'" + output + "' exists; not overwriting it");
  }

  StderrDialogs dialogs;
  TerminalProgress terminal(dialogs);
  NullProgress quiet;
  // Progress is drawn only when stderr (descriptor 2) is a terminal.
  ProgressSink& progress = ::isatty(2) ? static_cast<ProgressSink&>(terminal) : quiet;
  NoControls controls;
  CDunmereApp app;
  gStop.store(false);
  // The previous handler is put back once the export returns.
  const auto previous = std::signal(SIGINT, OnInterrupt);
  // The factory opens a fresh reader by content for the export and forwards the reader's messages
  // to dialogs.Inform.
  RunDiskImageExport(app, image, output, gStop, dialogs, progress, controls, [&]() {
    std::string ignored;
    auto reader = MakeReaderByContent(image, ignored);
    if (reader) reader->messageSink = [&dialogs](const std::string& text) { dialogs.Inform(text); };
    return reader;
  });
  std::signal(SIGINT, previous);
  terminal.Finish();

  if (dialogs.shown) return kExitFailure;
  const std::uint64_t written = FileSizeOf(output);
  // A shortfall is reported with both numbers, for example 512,000 of 1,048,576 bytes.
  if (gStop.load() || written != expected) {
    return Fail("export of '" + image + "' ended early: " + std::to_string(written) + " of " +
                std::to_string(expected) + " bytes in '" + output + "'");
  }
  std::printf("%s\n", output.c_str());
  return kExitOk;
}

const CommandRegistrar kExport{Command{
    "export", "save the whole virtual disk as a flat disk image",
    "usage: velmara-cli export IMAGE OUTPUT\n\n"
    "Writes every 512-byte sector of the virtual disk, in order, into the new file OUTPUT\n"
    "(unallocated blocks read as zeros and are left as holes). When OUTPUT is an existing\n"
    "folder the file is named after the image with \".img\" appended (\"1name.img\", \"2name.img\"\n"
    "... when taken). An existing file is never overwritten. The whole size is reserved on the\n"
    "target first. Progress goes to stderr when it is a terminal; the output path is printed on\n"
    "success. Ctrl-C stops after the current piece and leaves the partial image.\n",
    RunExport}};

}  // namespace
}  // namespace velmara::cli
