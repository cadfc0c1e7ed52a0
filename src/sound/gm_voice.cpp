#include "sound/gm_voice.h"

#include <fluidsynth.h>
#include <glib.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <stdexcept>

#include "console/music_player.h"
#include "sound/gm_names.h"
#include "sound/loudness.h"
#include "sound/midi_key.h"
#include "sound/soundfont_view.h"

namespace orbit {
namespace {

// How hard every note is struck (MIDI velocity).
constexpr int kVelocity = 100;
// FluidSynth's own output level, and the factor from its float samples to
// 16-bit ones: together they put a General MIDI instrument near the loudness
// of the square wave, with headroom for the loudest ones and their overlap.
constexpr double kSynthGain = 1.5;
constexpr float kOutputScale = 32767.0f;

// A release is rendered to its end when the next note starts (see StartNote),
// so this bounds how far ahead of what is heard the mix reaches. Past it, a
// release that has not died away is faded out over kTailFadeMillis.
constexpr uint32_t kTailLimitSeconds = 4;
constexpr uint32_t kTailFadeMillis = 20;
// Samples handed out per step of Render.
constexpr uint64_t kStepSamples = 4096;
// FluidSynth's voices: one note sounds at a time (see FinishReleases), with a
// few voices at most.
constexpr int kPolyphony = 32;
// FluidSynth is asked for up to this many blocks at a time where nothing
// changes between them: every call of it reads the clock twice and goes over
// buffers of its own, a good part of the cost of one block of one note.
constexpr size_t kBlocksPerCall = 16;
// FluidSynth keeps 128 banks of 128 tunings.
constexpr size_t kMaxKeyTunings = 128 * 128;

// Each note is played upright or upside down, as a hash of the sample it
// starts on says. The same samples struck again on a key, sample-exactly on
// the beat, keep one phase against the ringing of the strikes before: on a
// bell or a glockenspiel that rings for seconds, a trill adds up every strike
// in phase (up to 5 dB louder than the notes one by one) or cancels, by the
// key and the spacing. Struck by hand, the phases fall as they may; a sign of
// its own for each note does the same here: on average the notes' energies
// add, as the levelling of each key assumes, whatever the melody. Alone, a
// note upside down sounds the same. Taken from the timeline, not a count, so
// that every voice of a run plays the same samples.
float NotePolarity(uint64_t first_sample) {
  uint64_t x = first_sample + 0x9e3779b97f4a7c15ULL;  // splitmix64's finaliser
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return (x & 1) != 0 ? -1.0f : 1.0f;
}

// Keeps FluidSynth's own lines off the terminal: its warnings (about a
// missing percussion bank, an mlock that failed and the like) mean nothing to
// a user of this program, and its errors come back as the program's own
// message (LibraryMessages). The setting is process-wide and the same every
// time.
void QuietenFluidLog() {
  for (const int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
    fluid_set_log_function(level, nullptr, nullptr);
  }
}

// While alive, FluidSynth's errors and what the libraries under it report
// through GLib (libinstpatch, which tries a file FluidSynth cannot read as a
// DLS file, and asserts on it) are kept, not printed: the first error tells
// why a SoundFont failed to load, in the program's one message about it.
// Only around a load, on the thread that loads.
class LibraryMessages {
 public:
  LibraryMessages() : old_glib_(g_log_set_default_handler(&KeepGlib, this)) {
    fluid_set_log_function(FLUID_PANIC, &KeepFluid, this);
    fluid_set_log_function(FLUID_ERR, &KeepFluid, this);
  }
  ~LibraryMessages() {
    QuietenFluidLog();
    g_log_set_default_handler(old_glib_, nullptr);
  }
  LibraryMessages(const LibraryMessages&) = delete;
  LibraryMessages& operator=(const LibraryMessages&) = delete;

  // FluidSynth's first error ("SoundFont file size mismatch"), or "".
  const std::string& first_error() const { return first_error_; }

 private:
  static void KeepFluid(int /*level*/, const char* message, void* self) {
    auto& kept = static_cast<LibraryMessages*>(self)->first_error_;
    if (kept.empty() && message != nullptr) kept = message;
  }
  static void KeepGlib(const gchar* /*domain*/, GLogLevelFlags /*level*/, const gchar* /*message*/,
                       gpointer /*self*/) {}

  GLogFunc old_glib_;
  std::string first_error_;
};

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// Fails with a message that names the file unless it starts as a SoundFont 2
// file does, so that FluidSynth only ever sees something it can load.
void CheckSoundfontFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    throw std::runtime_error("cannot open soundfont " + Quoted(path) + ": " + std::strerror(errno));
  }
  char header[12] = {};
  errno = 0;
  const size_t got = std::fread(header, 1, sizeof header, file);
  const int read_error = std::ferror(file) != 0 ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(file);
  if (read_error != 0) {
    throw std::runtime_error("cannot read soundfont " + Quoted(path) + ": " +
                             std::strerror(read_error));
  }
  if (got < sizeof header || std::memcmp(header, "RIFF", 4) != 0 ||
      std::memcmp(header + 8, "sfbk", 4) != 0) {
    throw std::runtime_error(Quoted(path) + " is not a SoundFont 2 file");
  }
  // The RIFF chunk says how long the file is: a copy cut short says so here,
  // not somewhere inside FluidSynth.
  const uint64_t riff_bytes = 8 + (uint64_t{static_cast<uint8_t>(header[4])} |
                                   uint64_t{static_cast<uint8_t>(header[5])} << 8 |
                                   uint64_t{static_cast<uint8_t>(header[6])} << 16 |
                                   uint64_t{static_cast<uint8_t>(header[7])} << 24);
  std::error_code unknown;
  const uint64_t file_bytes = std::filesystem::file_size(path, unknown);
  if (!unknown && file_bytes < riff_bytes) {
    throw std::runtime_error("cannot load soundfont " + Quoted(path) + ": the file is cut short (" +
                             std::to_string(file_bytes) + " of " + std::to_string(riff_bytes) +
                             " bytes)");
  }
}

void Set(fluid_settings_t* settings, const char* name, int value) {
  if (fluid_settings_setint(settings, name, value) != FLUID_OK) {
    throw std::runtime_error(std::string("FluidSynth refuses ") + name + " = " +
                             std::to_string(value));
  }
}

void Set(fluid_settings_t* settings, const char* name, double value) {
  if (fluid_settings_setnum(settings, name, value) != FLUID_OK) {
    throw std::runtime_error(std::string("FluidSynth refuses ") + name + " = " +
                             std::to_string(value));
  }
}

// Making a voice frees some megabytes at the end: the view of the preset
// names, the phrase the levelling measured. glibc keeps what is freed for
// later allocations, and after a large block it raises its thresholds for
// giving memory back; nothing that large comes again, so it goes back now
// rather than staying resident for the rest of the run.
void ReturnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// FluidSynth's file callbacks over a SoundfontView: it is given the view's
// name in place of the file's, and reads the view as the file.
struct ViewFile {
  SoundfontView view;
  uint64_t at = 0;
};

void* OpenViewFile(const char* name) {
  std::optional<SoundfontView> view = SoundfontView::OpenNamed(name);
  return view ? new ViewFile{std::move(*view), 0} : nullptr;
}

int ReadViewFile(void* bytes, fluid_long_long_t count, void* handle) {
  auto& file = *static_cast<ViewFile*>(handle);
  if (count < 0 || !file.view.Read(file.at, bytes, static_cast<uint64_t>(count))) {
    return FLUID_FAILED;
  }
  file.at += static_cast<uint64_t>(count);
  return FLUID_OK;
}

int SeekViewFile(void* handle, fluid_long_long_t offset, int origin) {
  auto& file = *static_cast<ViewFile*>(handle);
  const auto size = static_cast<fluid_long_long_t>(file.view.size());
  fluid_long_long_t base = 0;
  if (origin == SEEK_CUR) {
    base = static_cast<fluid_long_long_t>(file.at);
  } else if (origin == SEEK_END) {
    base = size;
  } else if (origin != SEEK_SET) {
    return FLUID_FAILED;
  }
  if (offset < -base || offset > size - base) return FLUID_FAILED;
  file.at = static_cast<uint64_t>(base + offset);
  return FLUID_OK;
}

fluid_long_long_t TellViewFile(void* handle) {
  return static_cast<fluid_long_long_t>(static_cast<ViewFile*>(handle)->at);
}

int CloseViewFile(void* handle) {
  delete static_cast<ViewFile*>(handle);
  return FLUID_OK;
}

}  // namespace

struct SettingsDeleter {
  void operator()(fluid_settings_t* settings) const { delete_fluid_settings(settings); }
};
struct SynthDeleter {
  void operator()(fluid_synth_t* synth) const { delete_fluid_synth(synth); }
};

struct GmVoice::Impl {
  // The synthesiser goes before its settings; the plain pointers are views.
  std::unique_ptr<fluid_settings_t, SettingsDeleter> settings_owner;
  std::unique_ptr<fluid_synth_t, SynthDeleter> synth_owner;
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  std::string path;
  // The SoundFont as loaded: a view of its presets' names alone
  // (names_only) until the preset to play is known, then a view of that
  // preset; or, where no view can be made, the whole file.
  int sfont_id = FLUID_FAILED;
  bool names_only = false;
  std::vector<Preset> presets;  // bank 0, by number

  int program = 0;
  int bank = 0;
  // The level that puts each key of the instrument at the square tone's
  // loudness (Calibrate, or given), and the factor of the note that sounds.
  GmVoiceLevel level;
  float note_gain = 1.0f;
  // While calibrating, everything the note being measured sounds, its
  // release to the end, as FluidSynth renders it (before any factor).
  std::vector<float>* capture = nullptr;
  // While calibrating: the FluidSynth voices of the note being played, in
  // the synthesiser's order.
  std::vector<fluid_voice_t*> note_voices;
  std::string name;
  std::string choice_note;
  uint32_t sample_rate_hz = kSampleRateHz;

  // FluidSynth renders in blocks of this many samples and applies events
  // only between blocks. It is only ever asked for whole blocks, so that a
  // note-on given between two calls sounds from the first sample of the next.
  size_t block_samples = 0;
  // What it renders, its left and right channels added up (as floats: the
  // sum of the two channels it would hand out).
  std::vector<float> both;

  // Everything rendered and not yet handed out, by timeline sample modulo
  // its size (MixAt): the live note and the releases of earlier notes, added
  // up. Cells are cleared as they are handed out.
  std::vector<float> mix;
  uint64_t tail_limit_samples = 0;
  uint64_t tail_fade_samples = 0;

  // The current entry, [next_sample, end_sample) on the timeline.
  uint64_t next_sample = 0;
  uint64_t end_sample = 0;
  // The timeline sample where FluidSynth's next block goes.
  uint64_t synth_sample = 0;
  // The note being held, and the sample from which it is to be released.
  bool held = false;
  int held_key = 0;

  // The tuned pitches, ascending, each with the key it plays on and the part
  // of a cent it lies above the whole cents of its key tuning; a pitch's
  // index is the number of its key tuning (bank index / 128, program index
  // % 128). active_tuning: the one on the channel, -1 for none.
  std::vector<double> tuned_hz;
  std::vector<int> tuned_key;
  std::vector<double> tuned_fraction;
  int active_tuning = -1;
  // FluidSynth turns a pitch into whole cents (it truncates them where it
  // looks up the playing rate), so a note's part of a cent is made up over
  // time: from block to block the channel's fine tune is 0 or 1 cent, 1 in
  // the share of blocks that the fraction says (a first-order noise shaper),
  // and the note's pitch averages out exact within a few blocks. A cent's
  // step at 750 blocks a second is far below hearing.
  double dither_fraction = 0;
  double dither_sum = 0;
  int fine_cents = 0;
  uint64_t release_sample = 0;

  Impl(const std::string& path, uint32_t rate_hz);
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  int Load(const std::string& name, bool reset_presets);
  void LoadWhole();
  void LoadPreset(const Preset& preset);
  void AllocateMix();
  size_t MixAt(uint64_t sample) const { return static_cast<size_t>(sample % mix.size()); }
  void Calibrate(GmVoice& voice);
  bool LevelKey(const std::vector<float>& heard, int key, double target_energy);
  void FoldKeysWithoutSamples(const std::array<bool, 128>& no_sample,
                              const std::array<bool, 128>& measured,
                              const std::array<double, 128>& target_energy);
  void NoteCut();
  uint32_t StillSounding() const;
  void Rehearse(const std::vector<uint32_t>& cut_voices);
  void RenderSilently(int blocks);

  bool Idle() const { return !held && fluid_synth_get_active_voice_count(synth) == 0; }
  void RenderUntil(uint64_t sample);
  size_t BlocksTo(uint64_t sample) const;
  void RenderBlocks(size_t blocks, bool finishing, uint64_t finished_samples);
  void FinishReleases();
  void StartNote(int key, int tuning, uint64_t release_at);
  void SetFineTune(int cents);
  void DitherBlock();
  void Advance(uint64_t count, int16_t* out);
  void SkipTo(uint64_t sample);
  void RestartAt(uint64_t sample);
};

GmVoice::Impl::Impl(const std::string& soundfont_path, uint32_t rate_hz)
    : path(soundfont_path), sample_rate_hz(rate_hz) {
  QuietenFluidLog();
  CheckSoundfontFile(path);
  settings_owner.reset(new_fluid_settings());
  settings = settings_owner.get();
  if (settings == nullptr) throw std::runtime_error("FluidSynth cannot start");
  Set(settings, "synth.sample-rate", static_cast<double>(rate_hz));
  Set(settings, "synth.gain", kSynthGain);
  // Nothing that mixes in sound from outside the notes, nothing that varies
  // from run to run, no threads: the samples follow from the notes alone.
  Set(settings, "synth.reverb.active", 0);
  Set(settings, "synth.chorus.active", 0);
  Set(settings, "synth.cpu-cores", 1);
  // Only ever called from one thread at a time, so FluidSynth need not lock.
  Set(settings, "synth.threadsafe-api", 0);
  // A note lasts as long as its entry, however short.
  Set(settings, "synth.min-note-length", 0);
  Set(settings, "synth.polyphony", kPolyphony);
  // Only the instrument that plays has its samples read, when it is chosen:
  // loading all of them at once takes a whole SoundFont into memory, and
  // FluidSynth does it on a thread for every core.
  Set(settings, "synth.dynamic-sample-loading", 1);
  synth_owner.reset(new_fluid_synth(settings));
  synth = synth_owner.get();
  if (synth == nullptr) throw std::runtime_error("FluidSynth cannot start a synthesiser");
  // Every file FluidSynth reads comes through the view's callbacks; the
  // synthesiser owns the loader.
  fluid_sfloader_t* loader = new_fluid_defsfloader(settings);
  if (loader == nullptr) throw std::runtime_error("FluidSynth cannot start a SoundFont loader");
  fluid_sfloader_set_callbacks(loader, &OpenViewFile, &ReadViewFile, &SeekViewFile, &TellViewFile,
                               &CloseViewFile);
  fluid_synth_add_sfloader(synth, loader);
  // The names first: loading a whole SoundFont makes some 2 kB of every zone
  // of every instrument, and only one preset plays. Loaded so that no channel
  // takes a preset of it, the view goes again at once when it is unloaded.
  sfont_id = Load(SoundfontView::NameOf(path, -1), false);
  names_only = sfont_id != FLUID_FAILED;
  if (!names_only) LoadWhole();
  fluid_sfont_t* sfont = fluid_synth_get_sfont_by_id(synth, sfont_id);
  fluid_sfont_iteration_start(sfont);
  while (fluid_preset_t* preset = fluid_sfont_iteration_next(sfont)) {
    const int number = fluid_preset_get_num(preset);
    const int bank = fluid_preset_get_banknum(preset);
    // Bank 128 holds the drum kits, which play no melody.
    if (bank < 0 || bank > 127 || number < 0 || number > 127) continue;
    const char* preset_name = fluid_preset_get_name(preset);
    presets.push_back({number + 1, preset_name != nullptr ? preset_name : "", bank});
  }
  std::sort(presets.begin(), presets.end(), [](const Preset& a, const Preset& b) {
    return a.bank != b.bank ? a.bank < b.bank : a.number < b.number;
  });
  const int block = fluid_synth_get_internal_bufsize(synth);
  if (block <= 0) throw std::runtime_error("FluidSynth reports no block size");
  block_samples = static_cast<size_t>(block);
}

int GmVoice::Impl::Load(const std::string& name, bool reset_presets) {
  LibraryMessages messages;
  return fluid_synth_sfload(synth, name.c_str(), reset_presets ? 1 : 0);
}

void GmVoice::Impl::LoadWhole() {
  LibraryMessages messages;
  sfont_id = fluid_synth_sfload(synth, path.c_str(), 1);
  if (sfont_id == FLUID_FAILED) {
    const std::string& why = messages.first_error();
    throw std::runtime_error("cannot load soundfont " + Quoted(path) +
                             (why.empty() ? std::string() : ": " + why));
  }
}

// In place of the names, the preset that plays, alone with its instruments;
// the whole file where the view cannot say which of its headers that is (a
// preset number given twice in a bank) or FluidSynth refuses the view.
void GmVoice::Impl::LoadPreset(const Preset& preset) {
  if (!names_only) return;
  fluid_synth_sfunload(synth, sfont_id, 0);
  names_only = false;
  const std::vector<int> records =
      SoundfontView::PresetRecords(path, preset.bank, preset.number - 1);
  sfont_id =
      records.size() == 1 ? Load(SoundfontView::NameOf(path, records.front()), true) : FLUID_FAILED;
  if (sfont_id == FLUID_FAILED) LoadWhole();
}

void GmVoice::Impl::AllocateMix() {
  both.assign(kBlocksPerCall * block_samples, 0.0f);
  tail_limit_samples = uint64_t{kTailLimitSeconds} * sample_rate_hz;
  tail_fade_samples = uint64_t{kTailFadeMillis} * sample_rate_hz / 1000;
  // Releases reach at most the limit (and a block) past the synthesiser's
  // place, which is at most a block past the next sample handed out; the
  // live note reaches a step and a block past it, or while it is held, as
  // far as the mix then allows (Advance).
  const uint64_t reach = tail_limit_samples + kStepSamples + 4 * uint64_t{block_samples};
  // Whole steps, not the next power of two: a quarter of a megabyte less,
  // and the hot loops find their cell once a run, not once a sample.
  const uint64_t size = (reach + kStepSamples - 1) / kStepSamples * kStepSamples;
  mix.assign(static_cast<size_t>(size), 0.0f);
}

// The timeline up to sample (to the end of the block it falls in): the live
// note's release is given at the first block boundary at or after its end
// (FluidSynth moves its envelopes a block at a time). Where nothing sounds,
// only the place moves on, a block at a time.
void GmVoice::Impl::RenderUntil(uint64_t sample) {
  while (synth_sample < sample) {
    if (held && synth_sample >= release_sample) {
      fluid_synth_noteoff(synth, 0, held_key);
      held = false;
    }
    if (Idle()) {
      synth_sample += block_samples;
      continue;
    }
    RenderBlocks(BlocksTo(held ? std::min(sample, release_sample) : sample), false, 0);
  }
}

// The blocks from synth_sample on that reach sample (at least one), as many
// as FluidSynth may render in one call: one while a tuned pitch is dithered,
// which changes the fine tune from block to block.
size_t GmVoice::Impl::BlocksTo(uint64_t sample) const {
  if (dither_fraction != 0 || sample <= synth_sample) return 1;
  const uint64_t blocks = (sample - synth_sample + block_samples - 1) / block_samples;
  return static_cast<size_t>(std::min<uint64_t>(blocks, kBlocksPerCall));
}

// Renders blocks at synth_sample and adds them, mixed down to mono. While
// finishing, a release fades to nothing over the last tail_fade_samples
// before the limit (finished_samples have been rendered before these). Once
// a release has died away within the blocks, the rest of them is silence, as
// the blocks not rendered after it would be.
void GmVoice::Impl::RenderBlocks(size_t blocks, bool finishing, uint64_t finished_samples) {
  DitherBlock();
  const size_t count = blocks * block_samples;
  // FluidSynth adds each channel, converted to float, into the buffer given
  // for it: one buffer for both makes left + right without a copy of each.
  std::fill_n(both.data(), count, 0.0f);
  std::array<float*, 2> channels = {both.data(), both.data()};
  fluid_synth_process(synth, static_cast<int>(count), 0, nullptr, 2, channels.data());
  const uint64_t fade_from = tail_limit_samples - tail_fade_samples;
  // Up to the fade, and up to where the mix wraps round, a plain loop that
  // the compiler vectorises: the same sums, sample for sample.
  size_t plain = count;
  if (finishing) {
    const uint64_t before_fade = fade_from > finished_samples ? fade_from - finished_samples : 0;
    plain = static_cast<size_t>(std::min<uint64_t>(count, before_fade));
  }
  for (size_t i = 0; i < plain;) {
    const size_t at = MixAt(synth_sample + i);
    const size_t run = std::min(plain - i, mix.size() - at);
    float* const cells = mix.data() + at;
    const float* const sum = both.data() + i;
    const float gain = note_gain;
    for (size_t k = 0; k < run; ++k) cells[k] += sum[k] * 0.5f * gain;
    i += run;
  }
  if (capture != nullptr) {
    for (size_t i = 0; i < plain; ++i) capture->push_back(both[i] * 0.5f);
  }
  for (size_t i = plain; i < count; ++i) {
    float value = both[i] * 0.5f;
    const uint64_t finished = finished_samples + i;
    const uint64_t to_go = finished < tail_limit_samples ? tail_limit_samples - finished : 0;
    value *= static_cast<float>(to_go) / static_cast<float>(tail_fade_samples);
    if (capture != nullptr) capture->push_back(value);
    mix[MixAt(synth_sample + i)] += value * note_gain;
  }
  synth_sample += count;
}

// Renders what still sounds to its end, into the mix ahead, leaving the
// synthesiser silent: the next note can then start on a fresh block exactly
// at its own sample. The releases are not changed by this, since the voices
// of a FluidSynth note sound on independently of the notes after it.
void GmVoice::Impl::FinishReleases() {
  uint64_t rendered = 0;
  while (fluid_synth_get_active_voice_count(synth) > 0) {
    if (rendered >= tail_limit_samples) {
      fluid_synth_all_sounds_off(synth, -1);
      if (capture != nullptr) NoteCut();
      break;
    }
    const size_t blocks = BlocksTo(synth_sample + (tail_limit_samples - rendered));
    RenderBlocks(blocks, true, rendered);
    rendered += blocks * block_samples;
  }
}

void GmVoice::Impl::StartNote(int key, int tuning, uint64_t release_at) {
  if (held) {
    fluid_synth_noteoff(synth, 0, held_key);
    held = false;
  }
  FinishReleases();
  synth_sample = next_sample;
  // Nothing sounds now, so changing the channel's tuning retunes no note.
  if (tuning != active_tuning) {
    if (tuning < 0) {
      fluid_synth_deactivate_tuning(synth, 0, 0);
    } else {
      fluid_synth_activate_tuning(synth, 0, tuning / 128, tuning % 128, 0);
    }
    active_tuning = tuning;
  }
  dither_fraction = tuning < 0 ? 0 : tuned_fraction[static_cast<size_t>(tuning)];
  dither_sum = 0;
  SetFineTune(0);
  note_gain = level.key_gain[static_cast<size_t>(key)] * NotePolarity(next_sample);
  const int played = level.played_key[static_cast<size_t>(key)];
  fluid_synth_noteon(synth, 0, played, kVelocity);
  if (capture != nullptr) {
    // Only this note sounds now (see FinishReleases).
    note_voices.assign(kPolyphony, nullptr);
    fluid_synth_get_voicelist(synth, note_voices.data(), static_cast<int>(note_voices.size()), -1);
    note_voices.erase(std::find(note_voices.begin(), note_voices.end(), nullptr),
                      note_voices.end());
    level.cut_voices.push_back(0);
  }
  held = true;
  held_key = played;
  release_sample = release_at;
}

void GmVoice::Impl::SetFineTune(int cents) {
  if (cents == fine_cents) return;
  fluid_synth_set_gen(synth, 0, GEN_FINETUNE, static_cast<float>(cents));
  fine_cents = cents;
}

void GmVoice::Impl::DitherBlock() {
  if (dither_fraction == 0) return;
  dither_sum += dither_fraction;
  const bool up = dither_sum >= 1;
  if (up) dither_sum -= 1;
  SetFineTune(up ? 1 : 0);
}

// The phrase the instrument is measured by: a sixteenth at tempo 120 (43
// units sounding, 6 silent, what a plain run plays) on every note of the
// player, 1 to 84, which are the MIDI keys 36 to 119, one after another.
std::vector<Tone> CalibrationPhrase() {
  const NoteUnits units = MusicPlayer::NoteLength(120, 16, Articulation::kNormal);
  std::vector<Tone> phrase;
  for (int note = 1; note <= kHighestNote; ++note) {
    phrase.push_back({static_cast<double>(MusicPlayer::NoteFrequency(note)), units.sound_units});
    phrase.push_back({0, units.silence_units});
  }
  return phrase;
}

// Plays the phrase on the instrument, each note on its own and its release to
// the end, and sets each key's factor so that the note's K-weighted energy is
// that of the square tone's note on the key (through the soft limit that
// keeps the loudest attacks off full scale). Energies add up, so any run of
// these notes then has the square tone's loudness (EBU R128), whichever keys
// it dwells on. Keys the phrase does not reach (a tuning's), or where the
// instrument barely sounds, take the factor of the nearest key measured. Then
// the timeline starts afresh: every voice of a run is made alike, so every
// place that renders the sound plays the same samples.
void GmVoice::Impl::Calibrate(GmVoice& voice) {
  const std::vector<Tone> phrase = CalibrationPhrase();
  std::vector<int16_t> block(4096);
  // Only one note is ever kept, the square tone's or the instrument's with
  // its release (a voice loaded by the window counts to its peak memory).
  std::vector<float> heard;
  heard.reserve(static_cast<size_t>(tail_limit_samples) + 4 * kStepSamples);
  std::array<bool, 128> measured{};
  // The keys the phrase struck where the instrument has no sample (its
  // note-on starts no voice), and the square tone's energy on each key.
  std::array<bool, 128> no_sample{};
  std::array<double, 128> targets{};
  int measuring_key = -1;
  double target = 0;
  const auto level_note = [&] {
    if (measuring_key >= 0) {
      measured[static_cast<size_t>(measuring_key)] = LevelKey(heard, measuring_key, target);
      targets[static_cast<size_t>(measuring_key)] = target;
    }
    heard.clear();
  };
  uint64_t units = 0;
  for (size_t i = 0; i < phrase.size(); ++i) {
    const Tone& tone = phrase[i];
    if (tone.freq_hz != 0) {
      // Starting the note finishes the one before: all of it is heard now.
      capture = &heard;
      voice.Begin(tone, units);
      capture = nullptr;
      level_note();
      measuring_key = held ? held_key : -1;
      if (held && note_voices.empty()) no_sample[static_cast<size_t>(held_key)] = true;
      // The square tone's note and the silence after it, from rest.
      SquareSynth square(sample_rate_hz);
      uint64_t square_units = 0;
      for (const Tone& part : {tone, i + 1 < phrase.size() ? phrase[i + 1] : Tone{}}) {
        square.Begin(part, square_units);
        while (square.remaining_samples() > 0) {
          const size_t got = square.Render(block.data(), block.size());
          for (size_t k = 0; k < got; ++k) heard.push_back(block[k] / kOutputScale);
        }
        square_units += part.duration_units;
      }
      target = WeightedEnergy(heard, 1.0f, sample_rate_hz);
      heard.clear();
    } else {
      voice.Begin(tone, units);
    }
    capture = &heard;
    while (voice.remaining_samples() > 0) voice.Render(nullptr, block.size());
    capture = nullptr;
    units += tone.duration_units;
  }
  // The last note's release, to its end.
  capture = &heard;
  if (held) {
    fluid_synth_noteoff(synth, 0, held_key);
    held = false;
  }
  FinishReleases();
  capture = nullptr;
  level_note();
  std::array<float, 128> gains = level.key_gain;
  for (int key = 0; key < 128; ++key) {
    if (measured[static_cast<size_t>(key)]) continue;
    for (int away = 1; away < 128; ++away) {
      if (key - away >= 0 && measured[static_cast<size_t>(key - away)]) {
        gains[static_cast<size_t>(key)] = level.key_gain[static_cast<size_t>(key - away)];
        break;
      }
      if (key + away < 128 && measured[static_cast<size_t>(key + away)]) {
        gains[static_cast<size_t>(key)] = level.key_gain[static_cast<size_t>(key + away)];
        break;
      }
    }
  }
  level.key_gain = gains;
  FoldKeysWithoutSamples(no_sample, measured, targets);
  RestartAt(0);
  end_sample = 0;
}

// A key of the player's range that the instrument has no sample for (the
// SoundFont's instrument stops short of it) is played on the nearest key an
// octave or more away that was measured, the lower one first, at the factor
// that gives the octave's note the square tone's energy on this key. A gap in
// the tune where the square tone plays a note is not what a musician expects;
// the same note in another octave keeps the tune's harmony and its rhythm.
// Only this voice does it: the MIDI file and live MIDI keep the note, and
// whatever plays them decides what it sounds like there.
void GmVoice::Impl::FoldKeysWithoutSamples(const std::array<bool, 128>& no_sample,
                                           const std::array<bool, 128>& measured,
                                           const std::array<double, 128>& target_energy) {
  for (int key = 0; key < 128; ++key) {
    if (!no_sample[static_cast<size_t>(key)]) continue;
    for (int octaves = 1; octaves <= 10; ++octaves) {
      int other = -1;
      for (const int candidate : {key - 12 * octaves, key + 12 * octaves}) {
        if (candidate >= 0 && candidate < 128 && measured[static_cast<size_t>(candidate)]) {
          other = candidate;
          break;
        }
      }
      if (other < 0) continue;
      const auto from = static_cast<size_t>(other);
      const auto to = static_cast<size_t>(key);
      level.played_key[to] = static_cast<uint8_t>(other);
      level.key_gain[to] = static_cast<float>(level.key_gain[from] *
                                              std::sqrt(target_energy[to] / target_energy[from]));
      break;
    }
  }
}

// The factor of a key from all that its note sounded: the energy's ratio to
// the square tone's, put right through the soft limit where the note's peak
// reaches it. False, and the factor left, for a key where the instrument has
// no sound (80 dB or more below the square tone: a reverse cymbal's swell
// barely begins in a sixteenth, some 50 dB below).
bool GmVoice::Impl::LevelKey(const std::vector<float>& heard, int key, double target_energy) {
  float peak = 0;
  for (const float sample : heard) peak = std::max(peak, std::fabs(sample));
  // Measured at a level the limit leaves alone, the energy scales exactly.
  const float probe = peak > kSoftLimitKnee ? kSoftLimitKnee / peak : 1.0f;
  const auto unlimited = [&](std::span<const float> part) {
    return WeightedEnergy(part, probe, sample_rate_hz) / (double{probe} * probe);
  };
  const double energy = unlimited(heard);
  if (!(energy > target_energy * 1e-8)) return false;
  double gain_db = 10 * std::log10(target_energy / energy);
  for (int round = 0; round < 2; ++round) {
    const auto factor = static_cast<float>(std::pow(10.0, gain_db / 20.0));
    if (peak * factor <= kSoftLimitKnee) break;
    // The limit bends only the loud start of a note; a little past its last
    // bent sample (the K-weighting forgets within milliseconds) the note
    // sounds as the unlimited one scaled, whose energy is known: only the
    // start is measured again, not the whole release.
    const float bends = kSoftLimitKnee / factor;
    size_t end = heard.size();
    while (end > 0 && std::fabs(heard[end - 1]) <= bends) --end;
    end = std::min(heard.size(), end + sample_rate_hz / 10);
    const std::span<const float> start(heard.data(), end);
    const double limited = WeightedEnergy(start, factor, sample_rate_hz) +
                           double{factor} * factor * (energy - unlimited(start));
    gain_db += 10 * std::log10(target_energy / limited);
  }
  level.key_gain[static_cast<size_t>(key)] = static_cast<float>(std::pow(10.0, gain_db / 20.0));
  return true;
}

// Which of the note's voices still sound, a bit each in the synthesiser's
// order.
uint32_t GmVoice::Impl::StillSounding() const {
  std::vector<fluid_voice_t*> sounding(kPolyphony, nullptr);
  fluid_synth_get_voicelist(synth, sounding.data(), static_cast<int>(sounding.size()), -1);
  uint32_t mask = 0;
  for (size_t i = 0; i < note_voices.size() && i < 32; ++i) {
    if (std::find(sounding.begin(), sounding.end(), note_voices[i]) != sounding.end()) {
      mask |= uint32_t{1} << i;
    }
  }
  return mask;
}

// While calibrating, the note's voices that still sound are about to be cut.
void GmVoice::Impl::NoteCut() {
  if (!level.cut_voices.empty()) level.cut_voices.back() = StillSounding();
}

void GmVoice::Impl::RenderSilently(int blocks) {
  for (int i = 0; i < blocks; ++i) {
    // Nothing to hand out: no buffers, no copy.
    fluid_synth_process(synth, static_cast<int>(block_samples), 0, nullptr, 0, nullptr);
  }
}

// Leaves the synthesiser as Calibrate does, without rendering the releases,
// which take most of its time. FluidSynth's voices keep something of how
// they last sounded and ended (the level they were mixed at, and which of
// their two halves the next note takes), so a voice that has played the
// phrase sounds otherwise than a fresh one from its first sample on. Each
// note of the phrase is held for as many blocks as when measured; its
// release is then cut, as it was, or let end at once: the voices that ran
// out before a cut are given a release of a moment, so that only those that
// sounded then are still sounding when it comes.
void GmVoice::Impl::Rehearse(const std::vector<uint32_t>& cut_voices) {
  const std::vector<Tone> phrase = CalibrationPhrase();
  uint64_t units = 0;
  size_t note = 0;
  for (const Tone& tone : phrase) {
    const uint64_t first = SquareSynth::SampleAtUnits(units, sample_rate_hz);
    units += tone.duration_units;
    if (tone.freq_hz == 0) continue;
    const uint64_t held_samples = SquareSynth::SampleAtUnits(units, sample_rate_hz) - first;
    const int key = MidiKeyOf(tone.freq_hz, BeyondMidiKeys::kNearestEnd);
    fluid_synth_noteon(synth, 0, key, kVelocity);
    std::vector<fluid_voice_t*> voices(kPolyphony, nullptr);
    fluid_synth_get_voicelist(synth, voices.data(), static_cast<int>(voices.size()), -1);
    RenderSilently(static_cast<int>((held_samples + block_samples - 1) / block_samples));
    fluid_synth_noteoff(synth, 0, key);
    const uint32_t cut = note < cut_voices.size() ? cut_voices[note] : 0;
    ++note;
    if (cut != 0) {
      for (size_t i = 0; i < voices.size() && voices[i] != nullptr; ++i) {
        if ((cut >> i & 1) == 0) {
          fluid_voice_gen_set(voices[i], GEN_VOLENVRELEASE, -12000);
          fluid_voice_update_param(voices[i], GEN_VOLENVRELEASE);
        }
      }
      const int still = std::popcount(cut);
      for (int i = 0; i < 1000 && fluid_synth_get_active_voice_count(synth) > still; ++i) {
        RenderSilently(1);
      }
      fluid_synth_all_sounds_off(synth, -1);
      continue;
    }
    fluid_synth_all_sounds_off(synth, -1);
    while (fluid_synth_get_active_voice_count(synth) > 0) RenderSilently(1);
  }
  RestartAt(0);
  end_sample = 0;
}

// Hands out (or, without out, drops) the next count samples of the timeline.
void GmVoice::Impl::Advance(uint64_t count, int16_t* out) {
  uint64_t done = 0;
  while (done < count) {
    const uint64_t step = std::min(count - done, kStepSamples);
    const uint64_t until = next_sample + step;
    RenderUntil(until);
    // The held note is rendered on to its release at once, as far as the mix
    // reaches, right after the releases its start finished: in one go while
    // the synthesiser's state is in the caches, not a little in every device
    // buffer, each time from cold. Its blocks are the same either way.
    if (held) RenderUntil(std::min(release_sample, next_sample + mix.size() - 2 * block_samples));
    size_t at = MixAt(next_sample);
    for (uint64_t i = 0; i < step; ++i, at = at + 1 == mix.size() ? 0 : at + 1) {
      float& cell = mix[at];
      if (out != nullptr) {
        const float scaled = std::clamp(SoftLimit(cell) * kOutputScale, -32767.0f, 32767.0f);
        out[done + i] = static_cast<int16_t>(std::lround(scaled));
      }
      cell = 0.0f;
    }
    next_sample = until;
    done += step;
  }
}

void GmVoice::Impl::SkipTo(uint64_t sample) {
  const uint64_t gap = sample - next_sample;
  if (Idle() && gap >= mix.size()) {
    // Everything still in the mix lies within the gap.
    std::fill(mix.begin(), mix.end(), 0.0f);
    next_sample = sample;
    synth_sample = sample;
    return;
  }
  Advance(gap, nullptr);
}

void GmVoice::Impl::RestartAt(uint64_t sample) {
  fluid_synth_all_sounds_off(synth, -1);
  held = false;
  std::fill(mix.begin(), mix.end(), 0.0f);
  next_sample = sample;
  synth_sample = sample;
}

GmVoice::GmVoice(const std::string& soundfont_path, const std::string& selector,
                 uint32_t sample_rate_hz, const GmVoiceLevel* level)
    : impl_(std::make_unique<Impl>(soundfont_path, sample_rate_hz)) {
  VoiceChoice choice;
  try {
    choice = ChooseVoice(impl_->presets, selector);
  } catch (const std::invalid_argument& error) {
    throw std::runtime_error(std::string(error.what()) + " in the SoundFont " +
                             Quoted(soundfont_path));
  }
  const Preset& preset = choice.preset;
  impl_->program = preset.number - 1;
  impl_->bank = preset.bank;
  impl_->name = preset.name;
  impl_->choice_note = choice.Note();
  impl_->LoadPreset(preset);
  if (fluid_synth_program_select(impl_->synth, 0, impl_->sfont_id,
                                 static_cast<unsigned>(preset.bank),
                                 static_cast<unsigned>(impl_->program)) != FLUID_OK) {
    throw std::runtime_error("soundfont " + Quoted(soundfont_path) + " cannot play instrument " +
                             std::to_string(preset.number));
  }
  impl_->AllocateMix();
  if (level != nullptr) {
    impl_->level = *level;
    impl_->Rehearse(level->cut_voices);
  } else {
    impl_->Calibrate(*this);
  }
  ReturnFreedMemory();
}

GmVoice::~GmVoice() = default;

std::vector<GmVoice::Preset> GmVoice::ListPresets(const std::string& soundfont_path) {
  return Impl(soundfont_path, kSampleRateHz).presets;
}

void GmVoice::Begin(const Tone& tone, uint64_t start_units) {
  Impl& impl = *impl_;
  const uint64_t first_sample = SquareSynth::SampleAtUnits(start_units, impl.sample_rate_hz);
  const uint64_t end_sample =
      SquareSynth::SampleAtUnits(start_units + tone.duration_units, impl.sample_rate_hz);
  if (first_sample < impl.next_sample) {
    impl.RestartAt(first_sample);
  } else if (first_sample > impl.next_sample) {
    impl.SkipTo(first_sample);
  }
  impl.end_sample = end_sample;
  // An entry of no samples plays nothing, as with the square wave.
  if (tone.freq_hz != 0 && end_sample > first_sample) {
    const auto tuned = std::lower_bound(impl.tuned_hz.begin(), impl.tuned_hz.end(), tone.freq_hz);
    if (tuned != impl.tuned_hz.end() && *tuned == tone.freq_hz) {
      const auto index = static_cast<size_t>(tuned - impl.tuned_hz.begin());
      impl.StartNote(impl.tuned_key[index], static_cast<int>(index), end_sample);
    } else {
      impl.StartNote(MidiKeyOf(tone.freq_hz, BeyondMidiKeys::kNearestEnd), -1, end_sample);
    }
  }
}

size_t GmVoice::Render(int16_t* out, size_t max_samples) {
  Impl& impl = *impl_;
  const uint64_t left = impl.end_sample - impl.next_sample;
  const size_t count = left < max_samples ? static_cast<size_t>(left) : max_samples;
  impl.Advance(count, out);
  return count;
}

uint64_t GmVoice::remaining_samples() const {
  return impl_->end_sample - impl_->next_sample;
}

void GmVoice::TunePitches(const std::vector<double>& pitches_hz) {
  Impl& impl = *impl_;
  std::vector<double> pitches;
  for (const double hz : pitches_hz) {
    if (hz > 0 && std::isfinite(hz)) pitches.push_back(hz);
  }
  std::sort(pitches.begin(), pitches.end());
  pitches.erase(std::unique(pitches.begin(), pitches.end()), pitches.end());
  if (pitches.size() > kMaxKeyTunings) {
    throw std::runtime_error("a tuning of " + std::to_string(pitches.size()) +
                             " pitches is more than FluidSynth's " +
                             std::to_string(kMaxKeyTunings) + " key tunings");
  }
  impl.tuned_key.clear();
  impl.tuned_fraction.clear();
  std::array<double, 128> cents{};
  for (size_t i = 0; i < pitches.size(); ++i) {
    const int key = MidiKeyOf(pitches[i], BeyondMidiKeys::kNearestEnd);
    // Where the key has no sample, the pitch sounds on the key the level
    // plays it on instead, by as many octaves away.
    const int played = impl.level.played_key[static_cast<size_t>(key)];
    for (int k = 0; k < 128; ++k) cents[static_cast<size_t>(k)] = 100.0 * k;
    // FluidSynth's pitch is in cents above key 0, on which key 69 is 6900:
    // the whole cents in the table, the rest made up block by block.
    const long double exact = 6900 + 1200 * std::log2(static_cast<long double>(pitches[i]) / 440);
    const long double whole = std::floor(exact);
    cents[static_cast<size_t>(played)] = static_cast<double>(whole) + 100.0 * (played - key);
    impl.tuned_fraction.push_back(static_cast<double>(exact - whole));
    const int number = static_cast<int>(i);
    if (fluid_synth_activate_key_tuning(impl.synth, number / 128, number % 128, "orbit-music",
                                        cents.data(), 0) != FLUID_OK) {
      throw std::runtime_error("FluidSynth refuses a key tuning");
    }
    impl.tuned_key.push_back(key);
  }
  impl.tuned_hz = std::move(pitches);
}

int GmVoice::program() const {
  return impl_->program;
}

int GmVoice::bank() const {
  return impl_->bank;
}

const std::string& GmVoice::preset_name() const {
  return impl_->name;
}

const std::string& GmVoice::choice_note() const {
  return impl_->choice_note;
}

const GmVoiceLevel& GmVoice::level() const {
  return impl_->level;
}

}  // namespace orbit
