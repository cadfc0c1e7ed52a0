#include "output/video_writer.h"

#include "output/output_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace orbit {
namespace {

// Screen pictures hold still for long stretches and change a few pixels at a
// time, and what video sites and editors take is H.264 High profile with
// B-frames and a closed group of pictures every few seconds. x264's "slow"
// preset, with these changes:
// - off: adaptive quantisation and the macroblock tree, which take bits away
//   from a lone new pixel on black (at constant quality 16 they blurred such
//   a pixel's colour by up to 45 of 255), the deblocking filter, which
//   smooths the edges of every 2 x 2 block, and the psychovisual tuning,
//   which trades a pixel's exact colour for texture (with one quantiser as
//   low as this x264 would apply none of the first three: they stay off for
//   whoever changes it);
// - one quantiser for every picture, key, predicted or bidirectional: a new
//   pixel keeps its colour in whatever picture it first appears, and the
//   still rest of the screen the colour of the key picture it comes from;
//   the colour planes four quantiser steps finer still, since a lone pixel's
//   colour is all of its chroma;
// - six reference pictures searched by uneven-hexagon motion search down to
//   4 x 4 blocks: the point played shows white for a note and then takes its
//   colour again, which a picture from before the note already holds; up to
//   eight B-frames between them, since most pictures repeat the one before;
// - a key picture at least every 5 s, each one a fresh start (closed), so a
//   player or editor can seek there.
// Quantiser 14 keeps every pixel within a few levels of its colour (of 255,
// in the luma and chroma planes); quantiser 16 let a lone pixel's chroma
// stray by 14. Against the fastest preset at constant quality 16, which
// this replaces, the pictures take under half the bytes and stray less, at
// some three times the encoding time.
constexpr const char* kPreset = "slow";
constexpr const char* kQuantiser = "14";
constexpr const char* kEncoderSettings =
    "aq-mode=0:mbtree=0:no-deblock=1:psy=0:ipratio=1:pbratio=1:chroma-qp-offset=-4:8x8dct=1:"
    "me=umh:partitions=all";
constexpr int kReferencePictures = 6;  // level 4.0 holds 6 at 1280 x 960
constexpr int kBFrames = 8;
constexpr int kKeyFrameSeconds = 5;
// Stereo, the same sound on both sides (mid/side coding spends nothing on
// the empty side). FFmpeg's AAC encoder writes AAC-LC.
constexpr int kAudioChannels = 2;
constexpr int64_t kAudioBitsPerSecond = 128000;
// A constant quantiser: twice as fast as the default search on square waves,
// and no further from them.
constexpr const char* kAudioCoder = "fast";
constexpr int kInterleaveMicroseconds = 500000;

std::string ErrorText(int error) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
  av_strerror(error, text.data(), text.size());
  return text.data();
}

// One colour of the palette in limited-range BT.709, the matrix the stream
// is tagged with.
struct Yuv {
  uint8_t y, u, v;
};

uint8_t Level(long double value) {
  return static_cast<uint8_t>(std::clamp<long double>(std::nearbyint(value), 0, 255));
}

Yuv ToYuv(const Rgb& c) {
  const long double r = c.r, g = c.g, b = c.b;
  const long double luma = 0.2126L * r + 0.7152L * g + 0.0722L * b;
  return {Level(16 + 219 * luma / 255), Level(128 + 224 * (b - luma) / (1.8556L * 255)),
          Level(128 + 224 * (r - luma) / (1.5748L * 255))};
}

// FFmpeg's I/O goes through the temporary file that OutputFile made and
// holds open, never through a name that someone could swap for a symlink in
// between: writes and seeks on the muxer's own context, and the read of the
// second pass that moves the index to the front (io_open, for reading only).
struct FileIo {
  OutputFile* file = nullptr;
  uint64_t position = 0;
};

constexpr int kIoBufferBytes = 1 << 15;

int WriteIo(void* opaque, uint8_t* bytes, int size) {
  auto& io = *static_cast<FileIo*>(opaque);
  if (!io.file->WriteAt(io.position, bytes, static_cast<size_t>(size))) return AVERROR(EIO);
  io.position += static_cast<uint64_t>(size);
  return size;
}

int ReadIo(void* opaque, uint8_t* bytes, int size) {
  auto& io = *static_cast<FileIo*>(opaque);
  const uint64_t end = io.file->size();
  if (io.position >= end) return AVERROR_EOF;
  const auto count =
      static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(size), end - io.position));
  if (!io.file->ReadAt(io.position, bytes, count)) return AVERROR(EIO);
  io.position += count;
  return static_cast<int>(count);
}

int64_t SeekIo(void* opaque, int64_t offset, int whence) {
  auto& io = *static_cast<FileIo*>(opaque);
  const auto size = static_cast<int64_t>(io.file->size());
  int64_t position = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return size;
    case SEEK_SET:
      position = offset;
      break;
    case SEEK_CUR:
      position = static_cast<int64_t>(io.position) + offset;
      break;
    case SEEK_END:
      position = size + offset;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (position < 0) return AVERROR(EINVAL);
  io.position = static_cast<uint64_t>(position);
  return position;
}

// A context on the file: for writing (the muxer's) or for reading (the
// second pass's). Its opaque is a FileIo that the caller owns, or, for
// reading, one of its own that CloseIo frees.
AVIOContext* OpenIo(FileIo* io, bool write) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) return nullptr;
  AVIOContext* context =
      avio_alloc_context(buffer, kIoBufferBytes, write ? 1 : 0, io, write ? nullptr : ReadIo,
                         write ? WriteIo : nullptr, SeekIo);
  if (context == nullptr) {
    av_free(buffer);
    return nullptr;
  }
  context->seekable = AVIO_SEEKABLE_NORMAL;
  return context;
}

void FreeIo(AVIOContext** context) {
  if (*context == nullptr) return;
  av_freep(&(*context)->buffer);
  avio_context_free(context);
}

int OpenSecondPass(AVFormatContext* format, AVIOContext** context, const char* /*url*/, int flags,
                   AVDictionary** /*options*/) {
  // The muxer opens nothing but its own file again, to read it.
  if ((flags & AVIO_FLAG_WRITE) != 0) return AVERROR(EPERM);
  auto* own = static_cast<FileIo*>(format->opaque);
  auto* io = new FileIo{own->file, 0};
  *context = OpenIo(io, false);
  if (*context == nullptr) {
    delete io;
    return AVERROR(ENOMEM);
  }
  return 0;
}

int CloseSecondPass(AVFormatContext* /*format*/, AVIOContext* context) {
  delete static_cast<FileIo*>(context->opaque);
  FreeIo(&context);
  return 0;
}

}  // namespace

struct VideoWriter::Impl {
  std::string path;
  std::unique_ptr<OutputFile> file;
  FileIo io;
  int frames_per_second = 30;
  uint32_t samples_per_frame = kVideoAudioRateHz / 30;

  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  bool finished = false;
  bool flushed = false;  // both encoders drained

  uint64_t frames = 0;
  uint64_t samples = 0;     // every sample handed in, silence padding included
  int64_t sound_pts = 0;    // samples sent to the audio encoder
  int pending_samples = 0;  // filled part of the sound frame
  bool small_last_sound = false;

  // What the picture shows: the screen last converted (black in text mode),
  // and its palette in YUV.
  bool converted_valid = false;
  bool converted_graphics = false;
  std::array<Rgb, 16> converted_palette{};
  std::array<uint8_t, Screen::kWidth * Screen::kHeight> converted{};
  std::array<Yuv, 16> table{};

  ~Impl() { Release(); }

  [[noreturn]] void Fail(const std::string& reason) const {
    throw std::runtime_error("cannot write \"" + path + "\": " + reason);
  }
  void Check(int result, const char* doing) const {
    if (result < 0) Fail(std::string(doing) + ": " + ErrorText(result));
  }

  // Frees everything and removes the temporary file (when not committed yet).
  void Release() {
    // An abandoned audio encoder complains of the samples it still holds.
    if (audio != nullptr && packet != nullptr && !flushed &&
        avcodec_send_frame(audio, nullptr) >= 0) {
      while (avcodec_receive_packet(audio, packet) >= 0) av_packet_unref(packet);
    }
    if (format != nullptr) FreeIo(&format->pb);
    file.reset();  // without Commit, removes the temporary file
    av_packet_free(&packet);
    av_frame_free(&picture);
    av_frame_free(&sound);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    avformat_free_context(format);
    format = nullptr;
  }

  void Open();
  void OpenVideo();
  void OpenAudio();
  void Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame);
  void Convert(const Screen& screen);
  void ConvertRow(const Screen& screen, int y);
  void AddPicture(const Screen& screen);
  void RepeatPicture();
  void AddSamples(const int16_t* samples, size_t count);
  void SendPicture();
  void SendSound(int count);
  void Close();
};

void VideoWriter::Impl::Open() {
  Check(avformat_alloc_output_context2(&format, nullptr, "mp4", path.c_str()), "no MP4 muxer");
  // No library versions in the file: the same run gives the same bytes.
  format->flags |= AVFMT_FLAG_BITEXACT;
  // Each stream in runs of half a second rather than a packet or two at a
  // time: the index lists a run as one entry where it listed every packet
  // (2 % of a 25 s file), and players keep that much of either stream
  // buffered anyway.
  format->max_chunk_duration = kInterleaveMicroseconds;
  OpenVideo();
  OpenAudio();
  packet = av_packet_alloc();
  if (packet == nullptr) Fail("out of memory");

  format->pb = OpenIo(&io, true);
  if (format->pb == nullptr) Fail("out of memory");
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  format->opaque = &io;
  format->io_open = OpenSecondPass;
  format->io_close2 = CloseSecondPass;
  AVDictionary* options = nullptr;
  // The index goes to the front, so that a player can start before the end has arrived.
  av_dict_set(&options, "movflags", "+faststart", 0);
  const int header = avformat_write_header(format, &options);
  av_dict_free(&options);
  Check(header, "writing the header");
}

void VideoWriter::Impl::OpenVideo() {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (codec == nullptr) Fail("this FFmpeg has no libx264 encoder");
  video = avcodec_alloc_context3(codec);
  picture = av_frame_alloc();
  if (video == nullptr || picture == nullptr) Fail("out of memory");
  video->width = kVideoWidth;
  video->height = kVideoHeight;
  video->pix_fmt = AV_PIX_FMT_YUV420P;
  video->time_base = {1, frames_per_second};
  video->framerate = {frames_per_second, 1};
  video->gop_size = kKeyFrameSeconds * frames_per_second;
  video->flags |= AV_CODEC_FLAG_CLOSED_GOP;
  video->max_b_frames = kBFrames;
  video->refs = kReferencePictures;
  video->color_range = AVCOL_RANGE_MPEG;
  video->colorspace = AVCOL_SPC_BT709;
  video->color_primaries = AVCOL_PRI_BT709;
  video->color_trc = AVCOL_TRC_BT709;
  // Each chroma sample is the colour of one whole 2 x 2 block: its centre.
  video->chroma_sample_location = AVCHROMA_LOC_CENTER;
  // One thread: x264 then gives the same bytes for the same pictures every time.
  video->thread_count = 1;
  video->flags |= AV_CODEC_FLAG_BITEXACT;
  if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  AVDictionary* options = nullptr;
  av_dict_set(&options, "preset", kPreset, 0);
  av_dict_set(&options, "qp", kQuantiser, 0);
  av_dict_set(&options, "x264-params", kEncoderSettings, 0);
  const int opened = avcodec_open2(video, codec, &options);
  av_dict_free(&options);
  Check(opened, "opening the H.264 encoder");

  video_stream = avformat_new_stream(format, nullptr);
  if (video_stream == nullptr) Fail("out of memory");
  video_stream->time_base = video->time_base;
  video_stream->avg_frame_rate = video->framerate;
  Check(avcodec_parameters_from_context(video_stream->codecpar, video), "video parameters");

  picture->format = video->pix_fmt;
  picture->width = video->width;
  picture->height = video->height;
  Check(av_frame_get_buffer(picture, 0), "allocating a picture");
}

void VideoWriter::Impl::OpenAudio() {
  // FFmpeg's own AAC encoder, asked for by name so that another AAC encoder
  // installed beside it cannot change the file.
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (codec == nullptr) Fail("this FFmpeg has no AAC encoder");
  audio = avcodec_alloc_context3(codec);
  sound = av_frame_alloc();
  if (audio == nullptr || sound == nullptr) Fail("out of memory");
  audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
  audio->sample_rate = static_cast<int>(kVideoAudioRateHz);
  av_channel_layout_default(&audio->ch_layout, kAudioChannels);
  audio->bit_rate = kAudioBitsPerSecond;
  audio->time_base = {1, static_cast<int>(kVideoAudioRateHz)};
  audio->flags |= AV_CODEC_FLAG_BITEXACT;
  if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "aac_coder", kAudioCoder, 0);
  const int opened = avcodec_open2(audio, codec, &options);
  av_dict_free(&options);
  Check(opened, "opening the AAC encoder");
  small_last_sound = (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;

  audio_stream = avformat_new_stream(format, nullptr);
  if (audio_stream == nullptr) Fail("out of memory");
  audio_stream->time_base = audio->time_base;
  Check(avcodec_parameters_from_context(audio_stream->codecpar, audio), "audio parameters");

  sound->format = audio->sample_fmt;
  sound->sample_rate = audio->sample_rate;
  sound->nb_samples = audio->frame_size;
  Check(av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout), "audio layout");
  Check(av_frame_get_buffer(sound, 0), "allocating a sound frame");
}

void VideoWriter::Impl::Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  Check(avcodec_send_frame(codec, frame), "encoding");
  while (true) {
    const int received = avcodec_receive_packet(codec, packet);
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
    Check(received, "encoding");
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    Check(av_interleaved_write_frame(format, packet), "writing");
  }
}

void VideoWriter::Impl::ConvertRow(const Screen& screen, int y) {
  uint8_t* luma = picture->data[0] + static_cast<ptrdiff_t>(2 * y) * picture->linesize[0];
  uint8_t* u = picture->data[1] + static_cast<ptrdiff_t>(y) * picture->linesize[1];
  uint8_t* v = picture->data[2] + static_cast<ptrdiff_t>(y) * picture->linesize[2];
  const uint8_t* row = screen.pixels.data() + static_cast<size_t>(y) * Screen::kWidth;
  const bool graphics = screen.mode == Screen::kGraphicsMode;
  const Yuv black = ToYuv({0, 0, 0});
  for (int x = 0; x < Screen::kWidth; ++x) {
    const Yuv& c = graphics ? table[row[x] & 15] : black;
    luma[2 * x] = luma[2 * x + 1] = c.y;
    u[x] = c.u;
    v[x] = c.v;
  }
  std::memcpy(luma + picture->linesize[0], luma, kVideoWidth);
}

// The picture still holds the last screen converted: only the rows that
// differ from it are converted again, since most frames change a few pixels
// or none.
void VideoWriter::Impl::Convert(const Screen& screen) {
  const bool graphics = screen.mode == Screen::kGraphicsMode;
  const bool all =
      !converted_valid || graphics != converted_graphics ||
      (graphics && std::memcmp(&converted_palette, &screen.palette, sizeof converted_palette) != 0);
  if (!all && !graphics) return;  // black before, black now
  if (all) {
    converted_valid = true;
    converted_graphics = graphics;
    converted_palette = screen.palette;
    for (size_t i = 0; i < table.size(); ++i) table[i] = ToYuv(screen.palette[i]);
  }
  for (int y = 0; y < Screen::kHeight; ++y) {
    const size_t offset = static_cast<size_t>(y) * Screen::kWidth;
    if (!all && std::memcmp(&converted[offset], &screen.pixels[offset], Screen::kWidth) == 0) {
      continue;
    }
    std::memcpy(&converted[offset], &screen.pixels[offset], Screen::kWidth);
    ConvertRow(screen, y);
  }
}

void VideoWriter::Impl::SendPicture() {
  picture->pts = static_cast<int64_t>(frames);
  Encode(video, video_stream, picture);
  ++frames;
}

void VideoWriter::Impl::SendSound(int count) {
  sound->nb_samples = count;
  sound->pts = sound_pts;
  Encode(audio, audio_stream, sound);
  sound_pts += count;
  pending_samples = 0;
}

void VideoWriter::Impl::Close() {
  Check(av_write_trailer(format), "finishing the file");
  avio_flush(format->pb);
  FreeIo(&format->pb);
  // Names the path and the first failed write, if any.
  file->Commit();
}

void VideoWriter::Impl::AddPicture(const Screen& screen) {
  // The encoder may still hold the previous picture.
  Check(av_frame_make_writable(picture), "allocating a picture");
  Convert(screen);
  SendPicture();
}

void VideoWriter::Impl::RepeatPicture() {
  Check(av_frame_make_writable(picture), "allocating a picture");
  SendPicture();
}

void VideoWriter::Impl::AddSamples(const int16_t* in, size_t count) {
  const int frame_size = audio->frame_size;
  for (size_t i = 0; i < count;) {
    if (pending_samples == 0) Check(av_frame_make_writable(sound), "allocating a sound frame");
    auto* left = reinterpret_cast<float*>(sound->data[0]) + pending_samples;
    const size_t take = std::min(count - i, static_cast<size_t>(frame_size - pending_samples));
    for (size_t k = 0; k < take; ++k) left[k] = static_cast<float>(in[i + k]) / 32768;
    // The sound is mono: every other channel (planar) is the same.
    for (int channel = 1; channel < kAudioChannels; ++channel) {
      std::memcpy(reinterpret_cast<float*>(sound->data[channel]) + pending_samples, left,
                  take * sizeof(float));
    }
    pending_samples += static_cast<int>(take);
    i += take;
    if (pending_samples == frame_size) SendSound(frame_size);
  }
  samples += count;
}

VideoWriter::VideoWriter(std::string path, int frames_per_second)
    : impl_(std::make_unique<Impl>()) {
  impl_->samples_per_frame = SamplesPerVideoFrame(frames_per_second);
  // The encoders' statistics are no news on the terminal; warnings still are.
  if (av_log_get_level() > AV_LOG_WARNING) av_log_set_level(AV_LOG_WARNING);
  OutputTarget target = CheckOutputTarget(path);
  if (!target.regular) {
    throw OutputError("cannot write \"" + path +
                      "\": a video needs a file it can go back in, not a device or pipe");
  }
  impl_->path = std::move(path);
  impl_->file = std::make_unique<OutputFile>(std::move(target));
  impl_->io.file = impl_->file.get();
  impl_->frames_per_second = frames_per_second;
  impl_->Open();  // on failure ~Impl removes what it made
}

VideoWriter::~VideoWriter() = default;

void VideoWriter::AddFrame(const Screen& screen) {
  if (impl_->finished) throw std::logic_error("VideoWriter::AddFrame after Finish");
  impl_->AddPicture(screen);
}

void VideoWriter::AddAudio(const int16_t* samples, size_t count) {
  if (impl_->finished) throw std::logic_error("VideoWriter::AddAudio after Finish");
  impl_->AddSamples(samples, count);
}

void VideoWriter::Finish() {
  Impl& impl = *impl_;
  if (impl.finished) return;
  impl.finished = true;
  try {
    const uint64_t samples_per_frame = impl.samples_per_frame;
    if (impl.frames == 0) impl.AddPicture(*std::make_unique<Screen>());
    // The last picture holds until the sound has ended...
    while (impl.frames * samples_per_frame < impl.samples) impl.RepeatPicture();
    // ...and silence fills the sound up to the end of the last picture.
    const std::vector<int16_t> silence(impl.frames * samples_per_frame - impl.samples, 0);
    impl.AddSamples(silence.data(), silence.size());
    if (impl.pending_samples > 0) {
      if (!impl.small_last_sound) {
        for (int channel = 0; channel < kAudioChannels; ++channel) {
          auto* out = reinterpret_cast<float*>(impl.sound->data[channel]);
          std::fill(out + impl.pending_samples, out + impl.audio->frame_size, 0.0f);
        }
        impl.pending_samples = impl.audio->frame_size;
      }
      impl.SendSound(impl.pending_samples);
    }
    impl.Encode(impl.video, impl.video_stream, nullptr);
    impl.Encode(impl.audio, impl.audio_stream, nullptr);
    impl.flushed = true;
    impl.Close();
  } catch (...) {
    impl.Release();
    throw;
  }
  impl.Release();
}

uint64_t VideoWriter::frame_count() const {
  return impl_->frames;
}

uint64_t VideoWriter::sample_count() const {
  return impl_->samples;
}

}  // namespace orbit
