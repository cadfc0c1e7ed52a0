// A SoundFont 2 file seen as a smaller one: the same file up to its preset
// data, which is cut down to the presets' names alone or to one preset with
// its own instruments. FluidSynth turns every zone of every instrument into
// some 2 kB of generators when it loads a SoundFont, 4 MB for a General MIDI
// one, while a voice plays one preset; it reads the view through file
// callbacks of its loader (gm_voice.cpp) as if it were a file.
//
// The sample data and the sample headers are those of the file, at the same
// place in the view, so a preset's notes sound exactly as from the whole file.
// Anything in the preset data that is not as the format says makes no view:
// the whole file is then loaded as it is, and FluidSynth says what is wrong.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbit {

class SoundfontView {
 public:
  // The view: of every preset's name but no zones (preset_record < 0) or of
  // the preset header at index preset_record, the order of the file. Nothing
  // when the file cannot be read or its preset data is not well formed.
  static std::optional<SoundfontView> Open(const std::string& path, int preset_record);

  // The indices of the preset headers of bank:number (the file's numbers,
  // from 0), in the order of the file; empty when the file cannot be read.
  static std::vector<int> PresetRecords(const std::string& path, int bank, int number);

  uint64_t size() const { return size_; }
  // Copies count bytes at offset; false past the end or when the file fails.
  bool Read(uint64_t offset, void* bytes, uint64_t count) const;

  // The name FluidSynth is given for a view, and the view it names (by its
  // prefix; any other name is a file of its own, seen whole).
  static std::string NameOf(const std::string& path, int preset_record);
  static std::optional<SoundfontView> OpenNamed(const std::string& name);

 private:
  // A part of the view: bytes of the file from file_offset, or, for
  // file_offset < 0, bytes kept here.
  struct Part {
    uint64_t view_offset = 0;
    uint64_t size = 0;
    int64_t file_offset = -1;
    std::string bytes;
  };

  static std::shared_ptr<const int> OpenFile(const std::string& path);

  std::shared_ptr<const int> file_;  // the file's descriptor, shared by the copies of a view
  std::vector<Part> parts_;
  uint64_t size_ = 0;
};

}  // namespace orbit
