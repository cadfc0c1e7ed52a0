#include "output/wav_file.h"

#include <array>
#include <bit>
#include <cstring>

namespace orbit {
namespace {

static_assert(std::endian::native == std::endian::little,
              "samples are written as they lie in memory: little-endian, as WAV wants");

void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void Put64(uint8_t* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr uint32_t kAllOnes = 0xFFFFFFFF;
constexpr size_t kDs64Bytes = 36;  // "ds64", its size, three 64-bit sizes, a table length

}  // namespace

WavWriter::WavWriter(ByteSink& sink, uint32_t sample_rate_hz) : sink_(sink) {
  std::array<uint8_t, kHeaderBytes> header{};
  std::memcpy(&header[0], "RIFF", 4);
  Put32(&header[4], 36);
  std::memcpy(&header[8], "WAVEfmt ", 8);
  Put32(&header[16], 16);
  Put16(&header[20], 1);  // PCM
  Put16(&header[22], 1);  // mono
  Put32(&header[24], sample_rate_hz);
  Put32(&header[28], sample_rate_hz * 2);  // bytes a second
  Put16(&header[32], 2);                   // bytes a frame
  Put16(&header[34], 16);                  // bits a sample
  std::memcpy(&header[36], "data", 4);
  Put32(&header[40], 0);
  sink_.Write(header.data(), header.size());
}

bool WavWriter::Write(const int16_t* samples, size_t count) {
  if (!sink_.Write(samples, count * sizeof(int16_t))) return false;
  samples_ += count;
  return true;
}

bool WavWriter::Finish() {
  const uint64_t data_bytes = samples_ * sizeof(int16_t);
  if (data_bytes <= kMaxPlainDataBytes) {
    std::array<uint8_t, 4> size{};
    Put32(size.data(), static_cast<uint32_t>(36 + data_bytes));
    bool ok = sink_.WriteAt(4, size.data(), size.size());
    Put32(size.data(), static_cast<uint32_t>(data_bytes));
    ok = ok && sink_.WriteAt(40, size.data(), size.size());
    return ok;
  }
  rf64_ = true;
  std::array<uint8_t, kDs64Bytes> ds64{};
  std::memcpy(&ds64[0], "ds64", 4);
  Put32(&ds64[4], 28);
  Put64(&ds64[8], kHeaderBytes + kDs64Bytes + data_bytes - 8);  // RIFF size
  Put64(&ds64[16], data_bytes);
  Put64(&ds64[24], samples_);  // frames
  Put32(&ds64[32], 0);         // no table
  if (!sink_.InsertAt(12, ds64.data(), ds64.size())) return false;
  std::array<uint8_t, 8> riff{};
  std::memcpy(&riff[0], "RF64", 4);
  Put32(&riff[4], kAllOnes);
  std::array<uint8_t, 4> data_size{};
  Put32(data_size.data(), kAllOnes);
  return sink_.WriteAt(0, riff.data(), riff.size()) &&
         sink_.WriteAt(40 + kDs64Bytes, data_size.data(), data_size.size());
}

}  // namespace orbit
