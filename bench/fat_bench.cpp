// In-process cost of parsing a FAT32 volume of 100,000 files and extracting
// its 1 GiB folder. The image comes from bench/fat_bench.sh, which also times
// velmara-cli beside fls and icat; without it the benchmarks are skipped.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "disk/raw_image_reader.h"
#include "fs/entry_walk.h"
#include "fs/volume_parser.h"
#include "platform/host_files.h"

namespace velmara {
namespace {

// When this variable is unset, every benchmark here skips itself.
const char* Image() { return std::getenv("VELMARA_FAT_BENCH_IMAGE"); }

// Returns nullptr when the factory yields no parser or when ParseVolume fails.
std::unique_ptr<VolumeParser> Parse(RawImageReader& reader) {
  ParseOptions options;
  auto parser = CreateVolumeParser("FAT32", reader, options);
  NullProgress progress;
  if (!parser || !parser->ParseVolume(progress)) return nullptr;
  return parser;
}

// Each iteration parses the image again and then walks every entry. files is reset each time, so
// the counter shows the last iteration's count.
void BM_ParseAndList100k(benchmark::State& state) {
  if (Image() == nullptr) return state.SkipWithError("set VELMARA_FAT_BENCH_IMAGE (bench/fat_bench.sh)");
  RawImageReader reader;
  if (!reader.open(Image())) return state.SkipWithError("cannot open the image");
  std::size_t files = 0;
  for (auto _ : state) {
    auto parser = Parse(reader);
    files = 0;
    WalkEntries(*parser, parser->RootEntry(), "/", [&](const WalkStep& step) {
      files += step.facts.isFile;
      return true;
    });
  }
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_ParseAndList100k)->Unit(benchmark::kMillisecond);

// The image is parsed once, outside the timed loop. Each iteration extracts every child of "/big"
// to one target path. bytes adds up Facts sizes over all iterations, and that total is reported as
// bytes processed.
void BM_Extract1GiB(benchmark::State& state) {
  if (Image() == nullptr) return state.SkipWithError("set VELMARA_FAT_BENCH_IMAGE (bench/fat_bench.sh)");
  RawImageReader reader;
  if (!reader.open(Image())) return state.SkipWithError("cannot open the image");
  auto parser = Parse(reader);
  const auto big = FindEntryByPath(*parser, "/big");
  const std::string target = TemporaryFolder() + "/velmara-fat-bench.bin";
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    for (auto entry : parser->Children(big)) {
      parser->ExtractTo(entry, target);
      bytes += parser->Facts(entry).size;
    }
  }
  // The single target file is removed once, after all iterations.
  std::remove(target.c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Extract1GiB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmara

BENCHMARK_MAIN();
