// Where long jobs report progress: the page (through the dispatcher) or the
// command line's stderr.
#pragma once
#include <cstdint>
#include <string>

namespace velmara {

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void SetRange(std::int64_t lower, std::int64_t upper) { (void)lower, (void)upper; }
  virtual void SetPosition(std::int64_t position) { (void)position; }
  virtual void SetStatus(const std::string& text) { (void)text; }
};

// Discards everything (tests, quiet runs).
class NullProgress final : public ProgressSink {};

}  // namespace velmara
