// 16-bit mono PCM WAV on a byte sink. The header is the canonical 44 bytes;
// a recording whose data outgrow what a RIFF size can say (4 GiB) becomes
// RF64 when it is finished: a ds64 chunk with the 64-bit sizes goes in after
// "WAVE" and the 32-bit sizes say 0xFFFFFFFF, as RF64 readers expect.
#pragma once

#include <cstddef>
#include <cstdint>

#include "output/output_file.h"

namespace orbit {

class WavWriter {
 public:
  // Writes the header with the sizes still 0. Nothing else writes to sink
  // until Finish.
  WavWriter(ByteSink& sink, uint32_t sample_rate_hz);

  bool Write(const int16_t* samples, size_t count);

  // Puts the sizes into the header (RF64 when needed). False on failure.
  bool Finish();

  uint64_t samples() const { return samples_; }
  bool is_rf64() const { return rf64_; }

  static constexpr uint64_t kHeaderBytes = 44;
  // The largest data size a plain WAV can describe: its RIFF size (data plus
  // the 36 header bytes after it) must fit in 32 bits.
  static constexpr uint64_t kMaxPlainDataBytes = 0xFFFFFFFFull - 36;

 private:
  ByteSink& sink_;
  uint64_t samples_ = 0;
  bool rf64_ = false;
};

}  // namespace orbit
