// Writes the default signature file the program ships beside its executables.
#include <cstdio>

#include "raw/default_signatures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_default_signatures OUTPUT\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) return 1;
  for (const auto& record : velmara::DefaultSignatures()) {
    const auto bytes = velmara::EncodeSignatureRecord(record);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
