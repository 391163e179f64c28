// Stand-ins for the browser's controller tests: a parser over an entry tree
// built in the test, a dispatcher that queues a worker's updates for the
// test's thread (as the GUI's does), and a volume list page to start from.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/wizard_page.h"
#include "app/page_ids.h"
#include "fs/volume_parser.h"
#include "platform/host_files.h"
#include "test_support.h"

namespace velmara::test {

// One node of the fake tree; its index in FakeParser::entries is its EntryId. The default times
// put access 100 seconds after modification.
struct FakeEntry {
  std::string name;
  bool folder = false;
  bool deleted = false;
  bool file = true;  // has content (false: a link or device)
  std::string content;
  std::vector<VolumeParser::EntryId> children;
  UtcTime modified{1600000000, 0}, accessed{1600000100, 0};
};

class FakeParser final : public VolumeParser {
 public:
  // Entry 0 is the root, which RootEntry returns: a folder named ROOT with no content and file
  // false.
  FakeParser() { entries.push_back({"ROOT", true, false, false, {}, {}}); }

  // Appends the entry and lists it under parent, so ids run 1, 2, 3 in the order entries are
  // added. parent is used as an index unchecked, so it must be an id already added. A folder gets
  // file false, anything else file true.
  EntryId Add(EntryId parent, const std::string& name, bool folder, bool deleted = false,
              const std::string& content = std::string()) {
    FakeEntry e;
    e.name = name;
    e.folder = folder;
    e.deleted = deleted;
    e.file = !folder;
    e.content = content;
    entries.push_back(e);
    const EntryId id = static_cast<EntryId>(entries.size() - 1);
    entries[static_cast<std::size_t>(parent)].children.push_back(id);
    return id;
  }
  EntryId Folder(EntryId parent, const std::string& name, bool deleted = false) { return Add(parent, name, true, deleted); }
  EntryId File(EntryId parent, const std::string& name, const std::string& content = "x", bool deleted = false) {
    return Add(parent, name, false, deleted, content);
  }

  // A linear scan that returns the lowest id with that name, so with duplicate names the earlier
  // entry wins; kNoEntry when nothing matches.
  EntryId Find(const std::string& name) const {
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].name == name) return static_cast<EntryId>(i);
    return kNoEntry;
  }

  // Counts the call, then, if block is set, marks started and waits on changed_ until Release.
  // Both flags stay set, so later parses on the same fake do not block. A failing result copies
  // parseError into lastError.
  bool ParseVolume(ProgressSink& progress) override {
    ++parses;
    progress.SetStatus("fake parse");
    if (block) {
      std::unique_lock<std::mutex> lock(mutex_);
      started_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
    }
    progress.SetRange(0, 10);
    progress.SetPosition(10);
    if (!parseResult) lastError = parseError;
    return parseResult;
  }
  EntryId RootEntry() const override { return 0; }
  std::vector<EntryId> Children(EntryId folder) const override {
    // Out-of-range ids yield no children, as Facts yields default facts, rather than failing.
    if (folder < 0 || static_cast<std::size_t>(folder) >= entries.size()) return {};
    return entries[static_cast<std::size_t>(folder)].children;
  }
  EntryFacts Facts(EntryId id) const override {
    EntryFacts f;
    if (id < 0 || static_cast<std::size_t>(id) >= entries.size()) return f;
    const FakeEntry& e = entries[static_cast<std::size_t>(id)];
    f.name = e.name;
    f.isFolder = e.folder;
    // A non-folder counts as a file only if its file flag is set; size is the content length.
    f.isFile = !e.folder && e.file;
    f.deleted = e.deleted;
    f.size = e.content.size();
    f.modified = e.modified;
    f.accessed = e.accessed;
    return f;
  }
  FileTimeTexts TimesText(EntryId id) const override {
    // The created text carries the entry's name so a test can tell whose times were shown.
    return {"created " + Facts(id).name, "accessed", "modified", "-A"};
  }
  std::string SizeTextOf(EntryId id) const override { return std::to_string(Facts(id).size) + " Bytes"; }
  bool ExtractTo(EntryId id, const std::string& hostPath) override {
    // The path is recorded before the failure check, so refused extractions appear in extracted
    // too.
    extracted.push_back(hostPath);
    const FakeEntry& e = entries[static_cast<std::size_t>(id)];
    if (failNames.count(e.name)) {
      lastError = "unreadable";
      return false;
    }
    WriteWholeFile(hostPath, std::vector<unsigned char>(e.content.begin(), e.content.end()));
    // WriteWholeFile reports nothing, so success is judged by whether the file now exists.
    if (!PathExists(hostPath)) {
      lastError = "cannot create " + hostPath;
      return false;
    }
    SetFileTimes(hostPath, e.accessed, e.modified);
    return true;
  }

  bool RenameEntry(EntryId id, const std::string& newName) override {
    // Id 0 is refused as well, so the root cannot be renamed.
    if (id <= 0 || static_cast<std::size_t>(id) >= entries.size()) return false;
    entries[static_cast<std::size_t>(id)].name = newName;
    return true;
  }

  // Blocking parses: the test waits until the worker is inside (serving the
  // worker's updates meanwhile), then lets it go.
  void WaitUntilParsing(UiDispatcher& dispatcher) {
    // Serving pending updates between polls matters. The worker may be blocked in RunSync, waiting
    // for this thread, before it reaches the parse, and plain waiting would then never end. Polls
    // every millisecond.
    for (;;) {
      dispatcher.ServePending();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (started_) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Sets released_ for good, freeing the parse blocked now and any later one.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  std::vector<FakeEntry> entries;
  bool block = false;
  bool parseResult = true;
  std::string parseError;
  std::set<std::string> failNames;
  std::vector<std::string> extracted;
  int parses = 0;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false, released_ = false;
};

// Updates from other threads wait in a queue until the test's thread serves them.
class QueuedDispatcher final : public UiDispatcher {
 public:
  // The constructing thread becomes the owner: its calls run inline, and it must call ServePending
  // for everyone else's.
  QueuedDispatcher() : owner_(std::this_thread::get_id()) {}
  void RunSync(const std::function<void()>& update) override {
    if (std::this_thread::get_id() == owner_) {
      update();
      return;
    }
    // Other threads queue a pointer to update, which stays valid because the caller waits here
    // until ServePending sets its done flag.
    auto done = std::make_shared<bool>(false);
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.push_back({&update, done});
    changed_.notify_all();
    changed_.wait(lock, [&] { return *done; });
  }
  void ServePending() override {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!queue_.empty()) {
      Call call = queue_.front();
      queue_.pop_front();
      // The lock is dropped while the update runs, so other threads can keep queuing and the
      // update may itself call RunSync, which runs inline on this thread.
      lock.unlock();
      (*call.update)();
      lock.lock();
      *call.done = true;
      changed_.notify_all();
    }
  }

 private:
  struct Call {
    const std::function<void()>* update;
    std::shared_ptr<bool> done;
  };
  std::thread::id owner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Call> queue_;
};

// The volume list page the recovery-mode page is made from.
class VolumeListStub final : public WizardPage {
 public:
  explicit VolumeListStub(const PageContext& context) : WizardPage(kVolumeListPageId, context, nullptr) {}
  bool Open(std::unique_ptr<WizardPage> next) {
    // Marks this page as the new page's creator before advancing to it.
    next->creatorId = resourceId();
    return AdvanceTo(std::move(next));
  }
};

}  // namespace velmara::test
