// In-process cost of parsing an NTFS volume of 100,000 files and walking its
// tree with every entry's facts and texts (what `ls` and the file list ask
// for), and of extracting a large plain and a large compressed file. The
// image comes from bench/ntfs_bench.sh, which also times velmara-cli beside
// fls and icat; without it the benchmarks are skipped.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "disk/raw_image_reader.h"
#include "fs/entry_walk.h"
#include "fs/ntfs/ntfs.h"
#include "platform/host_files.h"

namespace velmara {
namespace {

const char* Image() { return std::getenv("VELMARA_NTFS_BENCH_IMAGE"); }

void BM_ParseNtfs100k(benchmark::State& state) {
  if (Image() == nullptr) return state.SkipWithError("set VELMARA_NTFS_BENCH_IMAGE (bench/ntfs_bench.sh)");
  RawImageReader reader;
  if (!reader.open(Image())) return state.SkipWithError("cannot open the image");
  for (auto _ : state) {
    ntfs parser(reader, ParseOptions{});
    NullProgress progress;
    if (!parser.ParseVolume(progress)) return state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(parser.entries.size());
  }
}
BENCHMARK(BM_ParseNtfs100k)->Unit(benchmark::kMillisecond);

void BM_ParseAndListNtfs100k(benchmark::State& state) {
  if (Image() == nullptr) return state.SkipWithError("set VELMARA_NTFS_BENCH_IMAGE (bench/ntfs_bench.sh)");
  RawImageReader reader;
  if (!reader.open(Image())) return state.SkipWithError("cannot open the image");
  std::size_t files = 0;
  for (auto _ : state) {
    ntfs parser(reader, ParseOptions{});
    NullProgress progress;
    if (!parser.ParseVolume(progress)) return state.SkipWithError("parse failed");
    files = 0;
    WalkEntries(parser, parser.RootEntry(), "/", [&](const WalkStep& step) {
      benchmark::DoNotOptimize(parser.TimesText(step.entry));
      benchmark::DoNotOptimize(parser.SizeTextOf(step.entry));
      files += step.facts.isFile;
      return true;
    });
  }
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_ParseAndListNtfs100k)->Unit(benchmark::kMillisecond);

void Extract(benchmark::State& state, const char* path) {
  if (Image() == nullptr) return state.SkipWithError("set VELMARA_NTFS_BENCH_IMAGE (bench/ntfs_bench.sh)");
  RawImageReader reader;
  if (!reader.open(Image())) return state.SkipWithError("cannot open the image");
  ntfs parser(reader, ParseOptions{});
  NullProgress progress;
  if (!parser.ParseVolume(progress)) return state.SkipWithError("parse failed");
  const auto entry = FindEntryByPath(parser, path);
  if (entry == VolumeParser::kNoEntry) return state.SkipWithError("file not found");
  const std::string out = TemporaryFolder() + "/velmara-ntfs-bench.out";
  for (auto _ : state) {
    std::remove(out.c_str());
    if (!parser.ExtractTo(entry, out)) return state.SkipWithError("extraction failed");
  }
  std::remove(out.c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * parser.Facts(entry).size));
}
void BM_ExtractPlain(benchmark::State& state) { Extract(state, "/plain.bin"); }
void BM_ExtractCompressed(benchmark::State& state) { Extract(state, "/comp/text.txt"); }
BENCHMARK(BM_ExtractPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractCompressed)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmara

BENCHMARK_MAIN();
