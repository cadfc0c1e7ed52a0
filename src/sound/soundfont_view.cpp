#include "sound/soundfont_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

namespace orbit {
namespace {

// The preset data's chunks, in the order the format gives them, with the
// size of a record of each.
enum Chunk { kPhdr, kPbag, kPmod, kPgen, kInst, kIbag, kImod, kIgen, kShdr, kChunks };
constexpr std::array<const char*, kChunks> kChunkIds = {"phdr", "pbag", "pmod", "pgen", "inst",
                                                        "ibag", "imod", "igen", "shdr"};
constexpr std::array<size_t, kChunks> kRecordBytes = {38, 4, 10, 4, 22, 4, 10, 4, 46};
// Where a header's bag index lies in its record.
constexpr size_t kPresetBagAt = 24;
constexpr size_t kInstBagAt = 20;
// The generator that names a preset zone's instrument.
constexpr uint16_t kInstrumentGenerator = 41;
// More preset data than any SoundFont has: a file that says so is damaged.
constexpr uint32_t kMostPresetDataBytes = 64u << 20;
constexpr char kViewPrefix[] = "orbit-music-view:";

uint32_t Le32(const char* at) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(at);
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}
uint16_t Le16(const char* at) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(at);
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}
void PutLe32(char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(value >> (8 * i) & 0xff);
}
void PutLe16(char* at, uint16_t value) {
  at[0] = static_cast<char>(value & 0xff);
  at[1] = static_cast<char>(value >> 8);
}

// A file descriptor, closed at the end of its scope unless only borrowed.
struct Fd {
  int fd = -1;
  bool owned = false;
  explicit Fd(const std::string& path)
      : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), owned(true) {}
  explicit Fd(int borrowed) : fd(borrowed) {}
  ~Fd() {
    if (owned && fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

bool ReadAt(int fd, uint64_t offset, void* bytes, uint64_t count) {
  auto* out = static_cast<char*>(bytes);
  while (count > 0) {
    const ssize_t got = ::pread(fd, out, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    count -= static_cast<uint64_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

// The records of one chunk of the preset data.
struct Records {
  const char* data = nullptr;
  size_t count = 0;
  size_t bytes = 0;
  const char* At(size_t index) const { return data + index * bytes; }
};

// The preset data, chunk by chunk; false unless every chunk is there once,
// in order, of whole records, with its terminal record.
bool SplitPresetData(const std::string& pdta, std::array<Records, kChunks>& chunks) {
  size_t at = 4;  // past "pdta"
  for (size_t chunk = 0; chunk < kChunks; ++chunk) {
    if (pdta.size() - at < 8 || std::memcmp(pdta.data() + at, kChunkIds[chunk], 4) != 0) {
      return false;
    }
    const uint32_t size = Le32(pdta.data() + at + 4);
    at += 8;
    if (size > pdta.size() - at || size % kRecordBytes[chunk] != 0 || size == 0) return false;
    chunks[chunk] = {pdta.data() + at, size / kRecordBytes[chunk], kRecordBytes[chunk]};
    at += size + (size & 1);
  }
  return true;
}

// The bags [first, last] (last the one after them) with their generators and
// modulators in range, in order.
bool BagsInRange(const std::array<Records, kChunks>& chunks, Chunk bag, Chunk gen, Chunk mod,
                 size_t first, size_t last) {
  if (first > last || last >= chunks[bag].count) return false;
  for (size_t b = first; b <= last; ++b) {
    const char* record = chunks[bag].At(b);
    if (Le16(record) >= chunks[gen].count || Le16(record + 2) >= chunks[mod].count) return false;
    if (b > first) {
      const char* before = chunks[bag].At(b - 1);
      if (Le16(record) < Le16(before) || Le16(record + 2) < Le16(before + 2)) return false;
    }
  }
  return true;
}

std::string ChunkOf(const char* id, const std::string& records) {
  std::string chunk(8, '\0');
  std::memcpy(chunk.data(), id, 4);
  PutLe32(chunk.data() + 4, static_cast<uint32_t>(records.size()));
  return chunk + records;
}

// Appends the bags [first, last) of a zone list, their generators and
// modulators renumbered from where those lists stand; gen_remap changes a
// generator's amount (the instrument a preset zone plays).
template <typename GenRemap>
void AppendBags(const std::array<Records, kChunks>& chunks, Chunk bag, Chunk gen, Chunk mod,
                size_t first, size_t last, std::string& bags, std::string& gens, std::string& mods,
                GenRemap gen_remap) {
  const size_t gen_base = gens.size() / kRecordBytes[gen];
  const size_t mod_base = mods.size() / kRecordBytes[mod];
  const uint16_t gen_first = Le16(chunks[bag].At(first));
  const uint16_t mod_first = Le16(chunks[bag].At(first) + 2);
  for (size_t b = first; b < last; ++b) {
    char record[4];
    PutLe16(record, static_cast<uint16_t>(gen_base + Le16(chunks[bag].At(b)) - gen_first));
    PutLe16(record + 2, static_cast<uint16_t>(mod_base + Le16(chunks[bag].At(b) + 2) - mod_first));
    bags.append(record, 4);
  }
  const uint16_t gen_last = Le16(chunks[bag].At(last));
  const uint16_t mod_last = Le16(chunks[bag].At(last) + 2);
  for (size_t g = gen_first; g < gen_last; ++g) {
    std::string record(chunks[gen].At(g), kRecordBytes[gen]);
    gen_remap(record);
    gens += record;
  }
  mods.append(chunks[mod].At(mod_first), (mod_last - mod_first) * kRecordBytes[mod]);
}

// The preset data of the view (see Open), or "" when the file's is not well
// formed.
std::string ViewPresetData(const std::string& pdta, int preset_record) {
  std::array<Records, kChunks> chunks;
  if (!SplitPresetData(pdta, chunks)) return "";
  std::array<std::string, kChunks> out;
  const std::string terminal_bag(4, '\0');
  const std::string terminal_mod(kRecordBytes[kPmod], '\0');
  const std::string terminal_gen(kRecordBytes[kPgen], '\0');
  const Records& presets = chunks[kPhdr];
  const Records& insts = chunks[kInst];
  if (presets.count < 2 || insts.count < 1) return "";
  if (preset_record < 0) {
    // Every name, no zones, no instruments, no samples.
    for (size_t p = 0; p < presets.count; ++p) {
      std::string record(presets.At(p), presets.bytes);
      PutLe16(record.data() + kPresetBagAt, 0);
      out[kPhdr] += record;
    }
    out[kInst].assign(insts.At(insts.count - 1), insts.bytes);
    PutLe16(out[kInst].data() + kInstBagAt, 0);
    out[kShdr].assign(chunks[kShdr].At(chunks[kShdr].count - 1), chunks[kShdr].bytes);
    out[kPbag] = out[kIbag] = terminal_bag;
    out[kPmod] = out[kImod] = terminal_mod;
    out[kPgen] = out[kIgen] = terminal_gen;
  } else {
    const auto p = static_cast<size_t>(preset_record);
    if (p + 1 >= presets.count) return "";
    const size_t first = Le16(presets.At(p) + kPresetBagAt);
    const size_t last = Le16(presets.At(p + 1) + kPresetBagAt);
    if (!BagsInRange(chunks, kPbag, kPgen, kPmod, first, last)) return "";
    // The instruments the preset's zones play, numbered in the order met.
    std::vector<uint16_t> used;
    bool bad = false;
    for (size_t g = Le16(chunks[kPbag].At(first)); g < Le16(chunks[kPbag].At(last)); ++g) {
      const char* gen = chunks[kPgen].At(g);
      if (Le16(gen) != kInstrumentGenerator) continue;
      const uint16_t inst = Le16(gen + 2);
      if (inst + size_t{1} >= insts.count) bad = true;
      if (std::find(used.begin(), used.end(), inst) == used.end()) used.push_back(inst);
    }
    if (bad) return "";
    std::string record(presets.At(p), presets.bytes);
    PutLe16(record.data() + kPresetBagAt, 0);
    out[kPhdr] = record;
    AppendBags(chunks, kPbag, kPgen, kPmod, first, last, out[kPbag], out[kPgen], out[kPmod],
               [&used](std::string& gen) {
                 if (Le16(gen.data()) != kInstrumentGenerator) return;
                 const auto at = std::find(used.begin(), used.end(), Le16(gen.data() + 2));
                 PutLe16(gen.data() + 2, static_cast<uint16_t>(at - used.begin()));
               });
    record.assign(presets.At(presets.count - 1), presets.bytes);
    PutLe16(record.data() + kPresetBagAt, static_cast<uint16_t>(out[kPbag].size() / 4));
    out[kPhdr] += record;
    for (const uint16_t inst : used) {
      const size_t inst_first = Le16(insts.At(inst) + kInstBagAt);
      const size_t inst_last = Le16(insts.At(inst + size_t{1}) + kInstBagAt);
      if (!BagsInRange(chunks, kIbag, kIgen, kImod, inst_first, inst_last)) return "";
      record.assign(insts.At(inst), insts.bytes);
      PutLe16(record.data() + kInstBagAt, static_cast<uint16_t>(out[kIbag].size() / 4));
      out[kInst] += record;
      AppendBags(chunks, kIbag, kIgen, kImod, inst_first, inst_last, out[kIbag], out[kIgen],
                 out[kImod], [](std::string&) {});
    }
    record.assign(insts.At(insts.count - 1), insts.bytes);
    PutLe16(record.data() + kInstBagAt, static_cast<uint16_t>(out[kIbag].size() / 4));
    out[kInst] += record;
    // The terminal bags: where the lists end.
    for (const auto& [bag, gen, mod] :
         {std::array<Chunk, 3>{kPbag, kPgen, kPmod}, std::array<Chunk, 3>{kIbag, kIgen, kImod}}) {
      char end[4];
      PutLe16(end, static_cast<uint16_t>(out[gen].size() / kRecordBytes[gen]));
      PutLe16(end + 2, static_cast<uint16_t>(out[mod].size() / kRecordBytes[mod]));
      out[bag].append(end, 4);
    }
    out[kPgen] += terminal_gen;
    out[kIgen] += terminal_gen;
    out[kPmod] += terminal_mod;
    out[kImod] += terminal_mod;
    out[kShdr].assign(chunks[kShdr].data, chunks[kShdr].count * chunks[kShdr].bytes);
  }
  std::string list = "pdta";
  for (size_t chunk = 0; chunk < kChunks; ++chunk) list += ChunkOf(kChunkIds[chunk], out[chunk]);
  return ChunkOf("LIST", list);
}

// The file's top-level chunks: where each starts and its length with its
// pad byte, and the offset of the preset data's list among them.
struct Layout {
  std::vector<std::pair<uint64_t, uint64_t>> chunks;
  size_t pdta = SIZE_MAX;
};

std::optional<Layout> ReadLayout(int fd, uint64_t file_bytes) {
  char header[12];
  if (!ReadAt(fd, 0, header, sizeof header) || std::memcmp(header, "RIFF", 4) != 0 ||
      std::memcmp(header + 8, "sfbk", 4) != 0) {
    return std::nullopt;
  }
  const uint64_t end = uint64_t{8} + Le32(header + 4);
  if (end > file_bytes) return std::nullopt;
  Layout layout;
  for (uint64_t at = 12; at < end;) {
    char chunk[12];
    if (end - at < 8 || !ReadAt(fd, at, chunk, 8)) return std::nullopt;
    const uint32_t size = Le32(chunk + 4);
    const uint64_t bytes = 8 + uint64_t{size} + (size & 1);
    if (bytes > end - at) {
      // The last chunk's pad byte may be missing at the end of the file.
      if (8 + uint64_t{size} != end - at) return std::nullopt;
    }
    const uint64_t length = std::min(bytes, end - at);
    if (std::memcmp(chunk, "LIST", 4) == 0 && size >= 4 && ReadAt(fd, at + 8, chunk + 8, 4) &&
        std::memcmp(chunk + 8, "pdta", 4) == 0) {
      if (layout.pdta != SIZE_MAX) return std::nullopt;
      layout.pdta = layout.chunks.size();
    }
    layout.chunks.emplace_back(at, length);
    at += length;
  }
  if (layout.pdta == SIZE_MAX) return std::nullopt;
  return layout;
}

std::optional<std::string> ReadPresetData(int fd, const Layout& layout) {
  const auto [at, length] = layout.chunks[layout.pdta];
  char header[8];
  if (!ReadAt(fd, at, header, 8)) return std::nullopt;
  const uint32_t size = Le32(header + 4);
  if (size > kMostPresetDataBytes) return std::nullopt;
  std::string pdta(size, '\0');
  if (!ReadAt(fd, at + 8, pdta.data(), size)) return std::nullopt;
  return pdta;
}

uint64_t FileBytes(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<uint64_t>(info.st_size);
}

}  // namespace

std::shared_ptr<const int> SoundfontView::OpenFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::shared_ptr<const int>(new int(fd), [](const int* kept) {
    ::close(*kept);
    delete kept;
  });
}

std::optional<SoundfontView> SoundfontView::Open(const std::string& path, int preset_record) {
  std::shared_ptr<const int> kept = OpenFile(path);
  if (!kept) return std::nullopt;
  const Fd file{*kept};
  const uint64_t file_bytes = FileBytes(file.fd);
  const std::optional<Layout> layout = ReadLayout(file.fd, file_bytes);
  if (!layout) return std::nullopt;
  const std::optional<std::string> pdta = ReadPresetData(file.fd, *layout);
  if (!pdta) return std::nullopt;
  std::string preset_data = ViewPresetData(*pdta, preset_record);
  if (preset_data.empty()) return std::nullopt;

  SoundfontView view;
  view.file_ = std::move(kept);
  auto add = [&view](int64_t file_offset, uint64_t size, std::string bytes) {
    view.parts_.push_back({view.size_, size, file_offset, std::move(bytes)});
    view.size_ += size;
  };
  add(-1, 12, std::string("RIFF\0\0\0\0sfbk", 12));
  for (size_t i = 0; i < layout->chunks.size(); ++i) {
    if (i == layout->pdta) {
      const uint64_t size = preset_data.size();
      add(-1, size, std::move(preset_data));
    } else {
      add(static_cast<int64_t>(layout->chunks[i].first), layout->chunks[i].second, "");
    }
  }
  PutLe32(view.parts_.front().bytes.data() + 4, static_cast<uint32_t>(view.size_ - 8));
  return view;
}

std::vector<int> SoundfontView::PresetRecords(const std::string& path, int bank, int number) {
  const Fd file(path);
  if (file.fd < 0) return {};
  const std::optional<Layout> layout = ReadLayout(file.fd, FileBytes(file.fd));
  if (!layout) return {};
  const std::optional<std::string> pdta = ReadPresetData(file.fd, *layout);
  std::array<Records, kChunks> chunks;
  if (!pdta || !SplitPresetData(*pdta, chunks)) return {};
  std::vector<int> records;
  // The last header ends the list.
  for (size_t p = 0; p + 1 < chunks[kPhdr].count; ++p) {
    const char* record = chunks[kPhdr].At(p);
    if (Le16(record + 20) == number && Le16(record + 22) == bank) {
      records.push_back(static_cast<int>(p));
    }
  }
  return records;
}

bool SoundfontView::Read(uint64_t offset, void* bytes, uint64_t count) const {
  if (offset > size_ || count > size_ - offset) return false;
  auto* out = static_cast<char*>(bytes);
  for (const Part& part : parts_) {
    if (count == 0) break;
    if (offset >= part.view_offset + part.size) continue;
    const uint64_t inside = offset - part.view_offset;
    const uint64_t take = std::min(count, part.size - inside);
    if (part.file_offset < 0) {
      std::memcpy(out, part.bytes.data() + inside, take);
    } else {
      if (!ReadAt(*file_, static_cast<uint64_t>(part.file_offset) + inside, out, take)) {
        return false;
      }
    }
    out += take;
    offset += take;
    count -= take;
  }
  return count == 0;
}

std::string SoundfontView::NameOf(const std::string& path, int preset_record) {
  return kViewPrefix + (preset_record < 0 ? std::string("names") : std::to_string(preset_record)) +
         ":" + path;
}

std::optional<SoundfontView> SoundfontView::OpenNamed(const std::string& name) {
  const std::string prefix = kViewPrefix;
  if (name.compare(0, prefix.size(), prefix) == 0) {
    const size_t colon = name.find(':', prefix.size());
    if (colon == std::string::npos) return std::nullopt;
    const std::string which = name.substr(prefix.size(), colon - prefix.size());
    const std::string path = name.substr(colon + 1);
    if (which == "names") return Open(path, -1);
    if (which.empty() || which.size() > 6 ||
        which.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    return Open(path, std::stoi(which));
  }
  // A file of its own: all of it, as it is.
  SoundfontView view;
  view.file_ = OpenFile(name);
  if (!view.file_) return std::nullopt;
  view.size_ = FileBytes(*view.file_);
  view.parts_.push_back({0, view.size_, 0, ""});
  return view;
}

}  // namespace orbit
