// The check-box tree under the load a parser gives it: 200,000 items in
// folders of 1,000, then checking and unchecking everything from the top.
#include <benchmark/benchmark.h>

#include <memory>

#include "controls/xhtml_tree.h"

namespace velmara {
namespace {

// There are 200 folders of 1,000 items each: the folder itself plus 999 files, which makes 200,000
// items below the root.
constexpr int kItems = 200'000;
constexpr int kFolderSize = 1'000;

TreeItem Fill(CXHtmlTree& tree) {
  // Setup and smart check boxes are turned on before the first insert, so every insert runs under
  // smart check boxes.
  tree.PrepareControl();
  tree.SetSmartCheckBoxes(true);
  const TreeItem root = tree.InsertItem("ROOT");
  for (int f = 0; f < kItems / kFolderSize; ++f) {
    const TreeItem folder = tree.InsertItem("folder", 0, 0, root);
    // The loop starts at 1 because the folder itself counts as its block's first item.
    for (int i = 1; i < kFolderSize; ++i) tree.InsertItem("file.bin", 0, 0, folder);
  }
  return root;
}

// A new tree is built each iteration, so construction is part of the time.
void BM_Insert200k(benchmark::State& state) {
  for (auto _ : state) {
    CXHtmlTree tree;
    Fill(tree);
    benchmark::DoNotOptimize(tree.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_Insert200k)->Unit(benchmark::kMillisecond);

// Inserting into checked folders turns each folder tri-state on the first
// insert; every insert still walks only its ancestors.
void BM_Insert200kUnderCheckedFolders(benchmark::State& state) {
  // Each item is checked right after it is inserted, so the check work is timed together with the
  // inserts.
  for (auto _ : state) {
    CXHtmlTree tree;
    tree.PrepareControl();
    tree.SetSmartCheckBoxes(true);
    const TreeItem root = tree.InsertItem("ROOT");
    tree.SetCheck(root, true);
    for (int f = 0; f < kItems / kFolderSize; ++f) {
      const TreeItem folder = tree.InsertItem("folder", 0, 0, root);
      tree.SetCheck(folder, true);
      for (int i = 1; i < kFolderSize; ++i) tree.SetCheck(tree.InsertItem("file.bin", 0, 0, folder), true);
    }
    benchmark::DoNotOptimize(tree.GetCheck(root));
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_Insert200kUnderCheckedFolders)->Unit(benchmark::kMillisecond);

// The tree is built once. Each iteration checks and then unchecks the root, and is reported as two
// passes over all 200,000 items.
void BM_CheckUncheckRoot(benchmark::State& state) {
  CXHtmlTree tree;
  const TreeItem root = Fill(tree);
  for (auto _ : state) {
    tree.SetCheck(root, true);
    tree.SetCheck(root, false);
    benchmark::DoNotOptimize(tree.GetStateImage(root));
  }
  state.SetItemsProcessed(state.iterations() * 2 * kItems);
}
BENCHMARK(BM_CheckUncheckRoot)->Unit(benchmark::kMillisecond);

// Toggles the first file of the first folder, then reads the root's check state. The measured unit
// is microseconds because only one item changes.
void BM_CheckOneFileAndCount(benchmark::State& state) {
  CXHtmlTree tree;
  const TreeItem root = Fill(tree);
  const TreeItem file = tree.GetChildItem(tree.GetChildItem(root));
  bool on = true;
  for (auto _ : state) {
    tree.SetCheck(file, on);
    on = !on;
    benchmark::DoNotOptimize(tree.GetCheck(root));
  }
}
BENCHMARK(BM_CheckOneFileAndCount)->Unit(benchmark::kMicrosecond);

// The root is checked once, before the loop, so every count runs over a fully checked tree.
void BM_CountCheckedItems(benchmark::State& state) {
  CXHtmlTree tree;
  const TreeItem root = Fill(tree);
  tree.SetCheck(root, true);
  for (auto _ : state) benchmark::DoNotOptimize(tree.CountCheckedItems());
}
BENCHMARK(BM_CountCheckedItems)->Unit(benchmark::kMillisecond);

// Every folder of a full tree deleted one after the other (checked, so that
// each delete also corrects the counts above it).
void BM_DeleteFoldersOf1000(benchmark::State& state) {
  // Building, checking and destroying the tree run with timing paused; only the deletions are
  // timed.
  for (auto _ : state) {
    state.PauseTiming();
    auto tree = std::make_unique<CXHtmlTree>();
    const TreeItem root = Fill(*tree);
    tree->SetCheck(root, true);
    state.ResumeTiming();
    while (const TreeItem folder = tree->GetChildItem(root)) tree->DeleteItem(folder);
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
  // The reported items are folders: 200 per iteration.
  state.SetItemsProcessed(state.iterations() * kItems / kFolderSize);
}
BENCHMARK(BM_DeleteFoldersOf1000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The tree is left unchecked here. The timed step is the single DeleteAllItems call.
void BM_DeleteAllItems200k(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto tree = std::make_unique<CXHtmlTree>();
    Fill(*tree);
    state.ResumeTiming();
    tree->DeleteAllItems();
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DeleteAllItems200k)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace velmara

BENCHMARK_MAIN();
