// The signature file reader and the carving engine on arbitrary bytes: the
// input is read as a signature file and also carved as a volume with the
// records it yields (or the defaults).
#include "disk/raw_image_reader.h"
#include "fuzz_support.h"
#include "raw/carving_engine.h"
#include "raw/default_signatures.h"
#include "raw/signature_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmara;
  fuzz::InputFile input(data, size);
  const SignatureFileContents contents = ReadSignatureFile(input.path());
  myJpg engine;
  for (const SignatureRecord& r : contents.ok() ? contents.records : DefaultSignatures()) engine.AddSignature(r);
  RawImageReader reader;
  if (!reader.open(input.path())) return 0;
  engine.reader = &reader;
  engine.volumeSize = reader.virtualSize();
  engine.Carve("");
  for (const FoundFile& f : engine.foundFiles())
    if (f.start + f.size > engine.volumeSize) __builtin_trap();  // never past the volume
  return 0;
}
