// Helpers for fuzz targets: inputs become files because readers open paths.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace velmara::fuzz {

// A private temporary file holding the input, removed with the object.
class InputFile {
 public:
  InputFile(const std::uint8_t* data, std::size_t size, const char* suffix = "") {
    const char* shm = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    path_ = std::string(shm) + "/velmara-fuzz-" + std::to_string(getpid()) + suffix;
    if (std::FILE* f = std::fopen(path_.c_str(), "wb")) {
      if (size) std::fwrite(data, 1, size, f);
      std::fclose(f);
    }
  }
  ~InputFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace velmara::fuzz
