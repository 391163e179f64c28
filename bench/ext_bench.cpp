// In-process cost of parsing an ext4 volume of 100,000 files and walking its
// tree with every entry's facts and texts (what `ls` and the file list ask
// for). The image comes from bench/ext_bench.sh, which also times velmara-cli
// beside fls; without it the benchmark is skipped.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "disk/raw_image_reader.h"
#include "fs/entry_walk.h"
#include "fs/volume_parser.h"

namespace velmara {
namespace {

const char* Image() { return std::getenv("VELMARA_EXT_BENCH_IMAGE"); }

void BM_ParseExt4(benchmark::State& state) {
  if (Image() == nullptr) return state.SkipWithError("set VELMARA_EXT_BENCH_IMAGE (bench/ext_bench.sh)");
  RawImageReader reader;
  if (!reader.open(Image())) return state.SkipWithError("cannot open the image");
  for (auto _ : state) {
    auto parser = CreateVolumeParser("extX", reader, ParseOptions{});
    NullProgress progress;
    if (!parser || !parser->ParseVolume(progress)) return state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(parser->Children(parser->RootEntry()).size());
  }
}
BENCHMARK(BM_ParseExt4)->Unit(benchmark::kMillisecond);

void BM_ParseAndList100k(benchmark::State& state) {
  if (Image() == nullptr) return state.SkipWithError("set VELMARA_EXT_BENCH_IMAGE (bench/ext_bench.sh)");
  RawImageReader reader;
  if (!reader.open(Image())) return state.SkipWithError("cannot open the image");
  std::size_t files = 0;
  for (auto _ : state) {
    auto parser = CreateVolumeParser("extX", reader, ParseOptions{});
    NullProgress progress;
    if (!parser || !parser->ParseVolume(progress)) return state.SkipWithError("parse failed");
    files = 0;
    WalkEntries(*parser, parser->RootEntry(), "/", [&](const WalkStep& step) {
      benchmark::DoNotOptimize(parser->TimesText(step.entry));
      benchmark::DoNotOptimize(parser->SizeTextOf(step.entry));
      files += step.facts.isFile;
      return true;
    });
  }
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_ParseAndList100k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmara

BENCHMARK_MAIN();
