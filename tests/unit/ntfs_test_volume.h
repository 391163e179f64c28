// Builds small NTFS volumes byte by byte for cases no tool makes: hostile
// records, name spaces, hand-placed runs and compression units.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/endian.h"

namespace velmara::test {

using Bytes = std::vector<std::uint8_t>;

// Each byte of the input becomes one UTF-16 code unit, so this gives the expected text only for
// ASCII input.
inline std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// One run for EncodeRuns: start cluster (ignored when sparse) and length.
struct TestRun {
  std::int64_t cluster;
  std::uint64_t length;
  bool sparse = false;
};

// Each run is one header byte followed by the length bytes and then the offset bytes, and a zero
// byte ends the list. In the header, the low nibble counts the length bytes and the high nibble
// counts the offset bytes. For example, {100,5} then {90,3} encode as 11 05 64 11 03 F6 00,
// because the second offset is the delta -10.
inline Bytes EncodeRuns(const std::vector<TestRun>& runs) {
  Bytes out;
  std::int64_t previous = 0;
  // Returns the fewest bytes (between 1 and 8) that hold v. For signed values this means fitting
  // two's complement, so 200 needs 2 bytes even though 1 byte holds it unsigned.
  auto bytesFor = [](std::uint64_t v, bool isSigned) {
    int n = 1;
    if (isSigned) {
      const auto s = static_cast<std::int64_t>(v);
      while (n < 8 && !(s >= -(1LL << (8 * n - 1)) && s < (1LL << (8 * n - 1)))) ++n;
    } else {
      while (n < 8 && (v >> (8 * n)) != 0) ++n;
    }
    return n;
  };
  for (const TestRun& r : runs) {
    const int l = bytesFor(r.length, false);
    // Offsets are relative to the last non-sparse run, starting from cluster 0.
    const std::int64_t delta = r.cluster - previous;
    // A zero offset size in the header is what marks a run as sparse, so no offset bytes follow.
    const int f = r.sparse ? 0 : bytesFor(static_cast<std::uint64_t>(delta), true);
    out.push_back(static_cast<std::uint8_t>(l | (f << 4)));
    for (int i = 0; i < l; ++i) out.push_back(static_cast<std::uint8_t>(r.length >> (8 * i)));
    for (int i = 0; i < f; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(delta) >> (8 * i)));
    // Sparse runs leave the base unchanged, so the next real run is still measured from the last
    // real cluster.
    if (!r.sparse) previous = r.cluster;
  }
  out.push_back(0);
  return out;
}

// Pads with zero bytes until the size is a multiple of 8.
inline void Pad8(Bytes& b) {
  while (b.size() % 8) b.push_back(0);
}

// The name is stored right after the 24-byte header. The value offset is fixed only after the name
// is padded, and the total length is written last, once the value is padded.
inline Bytes ResidentAttribute(std::uint32_t type, const Bytes& value, const std::u16string& name = u"") {
  Bytes a(24, 0);
  storeLe32(a.data(), 0, type);
  a[8] = 0;
  a[9] = static_cast<std::uint8_t>(name.size());
  storeLe16(a.data(), 10, 24);
  for (char16_t c : name) {
    a.push_back(static_cast<std::uint8_t>(c));
    a.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  Pad8(a);
  // The true value length is recorded before padding, so the padding bytes are not counted in it.
  storeLe32(a.data(), 16, static_cast<std::uint32_t>(value.size()));
  // With a 4-character name, the header plus name is 32 bytes, so the value starts at offset 32.
  storeLe16(a.data(), 20, static_cast<std::uint16_t>(a.size()));
  a.insert(a.end(), value.begin(), value.end());
  Pad8(a);
  storeLe32(a.data(), 4, static_cast<std::uint32_t>(a.size()));
  return a;
}

struct NonResidentSpec {
  std::uint32_t type = 0x80;
  std::vector<TestRun> runs;
  std::uint64_t lowestVcn = 0;
  std::uint64_t highestVcn = 0;  // computed from the runs when 0 and runs exist
  std::uint64_t dataSize = 0, initializedSize = ~0ULL;  // ~0: same as dataSize
  std::uint16_t flags = 0;
  std::uint16_t compressionUnit = 0;
  std::u16string name;
  Bytes rawRunList;  // used instead of `runs` when not empty
};

// Lays out a 64-byte header, then the padded name, then the run list. The run list offset is
// stored at offset 32, and the total length is stored last.
inline Bytes NonResidentAttribute(const NonResidentSpec& s) {
  Bytes a(64, 0);
  storeLe32(a.data(), 0, s.type);
  a[8] = 1;
  a[9] = static_cast<std::uint8_t>(s.name.size());
  storeLe16(a.data(), 10, 64);
  storeLe16(a.data(), 12, s.flags);
  for (char16_t c : s.name) {
    a.push_back(static_cast<std::uint8_t>(c));
    a.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  Pad8(a);
  std::uint64_t clusters = 0;
  for (const TestRun& r : s.runs) clusters += r.length;
  // Runs of 3 and 2 clusters from VCN 0 give a highest VCN of 4.
  const std::uint64_t highest = s.highestVcn ? s.highestVcn : s.lowestVcn + clusters - 1;
  storeLe64(a.data(), 16, s.lowestVcn);
  storeLe64(a.data(), 24, highest);
  storeLe16(a.data(), 32, static_cast<std::uint16_t>(a.size()));
  storeLe16(a.data(), 34, s.compressionUnit);
  // The allocated size always comes from `runs` at 4096 bytes per cluster, even when rawRunList
  // supplies the encoded bytes.
  storeLe64(a.data(), 40, clusters * 4096);
  storeLe64(a.data(), 48, s.dataSize);
  storeLe64(a.data(), 56, s.initializedSize == ~0ULL ? s.dataSize : s.initializedSize);
  const Bytes runs = s.rawRunList.empty() ? EncodeRuns(s.runs) : s.rawRunList;
  a.insert(a.end(), runs.begin(), runs.end());
  Pad8(a);
  storeLe32(a.data(), 4, static_cast<std::uint32_t>(a.size()));
  return a;
}

inline Bytes StandardInformation(std::uint64_t created, std::uint64_t modified, std::uint64_t accessed) {
  Bytes v(48, 0);
  storeLe64(v.data(), 0, created);
  storeLe64(v.data(), 8, modified);
  // The modified time is written to both the second and third timestamps.
  storeLe64(v.data(), 16, modified);
  storeLe64(v.data(), 24, accessed);
  return ResidentAttribute(0x10, v);
}

inline Bytes FileName(std::uint64_t parent, const std::u16string& name, std::uint8_t nameSpace = 1,
                      std::uint32_t attributes = 0x20, std::uint16_t parentSequence = 0) {
  Bytes v(66, 0);
  // The record number goes in the low 48 bits and the sequence number in the top 16 bits.
  storeLe64(v.data(), 0, parent | (static_cast<std::uint64_t>(parentSequence) << 48));
  storeLe32(v.data(), 56, attributes);
  // Holds the length in UTF-16 characters; the name itself starts at offset 66.
  v[64] = static_cast<std::uint8_t>(name.size());
  v[65] = nameSpace;
  for (char16_t c : name) {
    v.push_back(static_cast<std::uint8_t>(c));
    v.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return ResidentAttribute(0x30, v);
}

// Builds fixed 32-byte entries, one per tuple, written in the given order. No entry carries a
// name.
inline Bytes AttributeListValue(const std::vector<std::tuple<std::uint32_t, std::uint64_t, std::uint64_t>>& items) {
  Bytes v;
  for (const auto& [type, lowestVcn, record] : items) {
    Bytes e(32, 0);
    storeLe32(e.data(), 0, type);
    storeLe16(e.data(), 4, 32);
    e[7] = 26;
    storeLe64(e.data(), 8, lowestVcn);
    storeLe64(e.data(), 16, record);
    v.insert(v.end(), e.begin(), e.end());
  }
  return v;
}

constexpr std::uint64_t kTime2020 = 132223104000000000ULL;  // 2020-01-01 00:00:00 UTC

// A volume of `size` bytes with 4 KiB clusters and an MFT of `records`
// slots at cluster kMftCluster; records 0 ($MFT) and 5 (".") are present.
class TestVolume {
 public:
  static constexpr std::uint64_t kCluster = 4096;
  static constexpr std::uint64_t kMftCluster = 8;

  explicit TestVolume(std::size_t records = 64, std::uint64_t size = 2u << 20)
      : bytes(size, 0), records_(records) {
    std::uint8_t* b = bytes.data();
    b[0] = 0xEB;
    std::memcpy(b + 3, "NTFS    ", 8);
    storeLe16(b, 11, 512);
    b[13] = 8;
    // Stores the sector count minus one. With 512-byte sectors and 8 sectors per cluster, clusters
    // match kCluster.
    storeLe64(b, 40, size / 512 - 1);
    storeLe64(b, 48, kMftCluster);
    b[510] = 0x55;
    b[511] = 0xAA;
    // Rounds up to whole clusters, so 64 records use 16 clusters and 5 records use 2.
    const std::uint64_t mftClusters = (records * 1024 + kCluster - 1) / kCluster;
    NonResidentSpec mft;
    mft.runs = {{static_cast<std::int64_t>(kMftCluster), mftClusters}};
    mft.dataSize = records * 1024;
    PutRecord(0, {StandardInformation(kTime2020, kTime2020, kTime2020), FileName(5, u"$MFT", 3, 0x06),
                  NonResidentAttribute(mft)});
    // The "." record refers to record 5 with sequence 5, which is its own number and sequence.
    PutRecord(5, {StandardInformation(kTime2020, kTime2020, kTime2020),
                  FileName(5, u".", 3, 0x10000006, 5)},
              0x0003, 5);
  }

  // For example, record 5 sits at 32768 + 5120 = 37888. The number is not checked against records_
  // or the volume size.
  std::uint64_t RecordOffset(std::size_t number) const { return kMftCluster * kCluster + number * 1024; }

  // Writes a record with the given attributes, protected by an update
  // sequence array the way NTFS stores it.
  void PutRecord(std::size_t number, const std::vector<Bytes>& attributes, std::uint16_t flags = 0x0001,
                 std::uint16_t sequence = 1, std::uint64_t baseRecord = 0) {
    Bytes r = RecordImage(attributes, flags, sequence, baseRecord);
    std::memcpy(bytes.data() + RecordOffset(number), r.data(), r.size());
  }

  static Bytes RecordImage(const std::vector<Bytes>& attributes, std::uint16_t flags, std::uint16_t sequence,
                           std::uint64_t baseRecord) {
    Bytes r(1024, 0);
    std::memcpy(r.data(), "FILE", 4);
    storeLe16(r.data(), 4, 48);
    // Holds three words: the update sequence number and one saved word for each 512-byte sector.
    storeLe16(r.data(), 6, 3);
    storeLe16(r.data(), 16, sequence);
    storeLe16(r.data(), 20, 56);
    storeLe16(r.data(), 22, flags);
    storeLe64(r.data(), 32, baseRecord);
    std::size_t pos = 56;
    for (const Bytes& a : attributes) {
      // Keeps 8 bytes free for the end marker and the used-size rounding that follows.
      if (pos + a.size() + 8 > 1024) throw std::runtime_error("record overflow");
      std::memcpy(r.data() + pos, a.data(), a.size());
      pos += a.size();
    }
    storeLe32(r.data(), pos, 0xFFFFFFFF);
    storeLe32(r.data(), 24, static_cast<std::uint32_t>(pos + 8));
    storeLe32(r.data(), 28, 1024);
    // Update sequence: the number 0x0007 goes to each sector's last word.
    storeLe16(r.data(), 48, 0x0007);
    // This must run after all attributes are copied in, because it replaces bytes 510–511 and
    // 1022–1023 and keeps their real contents at offsets 50 and 52. A reader puts them back after
    // checking that each sector ends with the number stored at 48.
    for (int s = 1; s <= 2; ++s) {
      const std::size_t end = 512 * s - 2;
      r[48 + 2 * s] = r[end];
      r[48 + 2 * s + 1] = r[end + 1];
      storeLe16(r.data(), end, 0x0007);
    }
    return r;
  }

  void PutCluster(std::uint64_t cluster, const Bytes& data) {
    // Copies at most one cluster. Shorter data leaves the rest of the cluster unchanged.
    std::memcpy(bytes.data() + cluster * kCluster, data.data(), std::min<std::size_t>(data.size(), kCluster));
  }

  // The whole image, left public so tests can read or corrupt any byte after building it.
  Bytes bytes;

 private:
  std::size_t records_;
};

}  // namespace velmara::test
