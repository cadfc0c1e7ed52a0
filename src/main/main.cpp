// Program entry: reads the options, picks the backend, runs the program and
// writes the requested output files, also when the run is cut short.
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/console_error.h"
#include "main/options.h"
#include "main/outputs.h"
#include "main/program.h"
#include "main/recorders.h"
#include "main/system.h"
#include "platform/headless/headless_platform.h"
#ifdef ORBIT_HAVE_SDL
#include "platform/sdl/sdl_platform.h"
#endif

namespace {

constexpr int kUsageError = 2;
constexpr int kRunError = 1;

void Complain(const std::string& message) {
  std::fprintf(stderr, "orbit-music: %s\n", message.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orbit;
  Options options;
  std::vector<ScriptStep> script;
  int64_t start_micros = -1;
  try {
    options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (options.version) {
      std::fputs(VersionText().c_str(), stdout);
      return 0;
    }
    if (options.clock) {
      const std::optional<int64_t> micros = ParseClock(*options.clock);
      if (!micros) {
        throw std::invalid_argument("--clock needs HH:MM:SS or HH:MM:SS.hh, not \"" +
                                    *options.clock + "\"");
      }
      start_micros = *micros;
    }
    if (options.headless) script = ParseKeyScript(*options.keys);
  } catch (const std::invalid_argument& error) {
    Complain(error.what());
    std::fputs("try 'orbit-music --help'\n", stderr);
    return kUsageError;
  }

  std::unique_ptr<Platform> platform_owner;
  ToneOutput* tone_output = nullptr;
  std::unique_ptr<WavRecorder> wav;
  std::unique_ptr<NoteLogWriter> note_log;
  try {
    // Find out about an unwritable output before the run, not after it.
    for (const auto* path : {&options.screenshot_path, &options.text_path}) {
      if (*path) CheckWritable(**path);
    }
    if (options.record_path) wav = std::make_unique<WavRecorder>(*options.record_path);
    if (options.notes_path) note_log = std::make_unique<NoteLogWriter>(*options.notes_path);

    if (options.headless) {
      auto headless = std::make_unique<HeadlessPlatform>(
          std::move(script), start_micros >= 0 ? start_micros : RealTimeOfDayMicros());
      tone_output = headless.get();
      platform_owner = std::move(headless);
    } else {
#ifdef ORBIT_HAVE_SDL
      SdlOptions sdl_options;
      sdl_options.scale = options.scale;
      sdl_options.fullscreen = options.fullscreen;
      sdl_options.start_micros = start_micros;
      auto sdl = CreateSdlPlatform(sdl_options);
      tone_output = sdl.get();
      platform_owner = std::move(sdl);
#else
      throw std::runtime_error("this build has no window; run it with --headless --keys SCRIPT");
#endif
    }
  } catch (const std::exception& error) {
    Complain(error.what());
    return kRunError;
  }

  auto sys = std::make_unique<System>(*platform_owner, *tone_output);
  if (wav) sys->player.AddListener(wav.get());
  if (note_log) sys->player.AddListener(note_log.get());

  int status = 0;
  try {
    status = RunProgram(*sys);
  } catch (const QuitRequest&) {
    status = 0;
  } catch (const ConsoleError& error) {
    Complain(error.what());
    status = kRunError;
  }

  // Each file on its own: one that fails does not cost the others.
  auto write = [&](auto&& output) {
    try {
      output();
    } catch (const std::exception& error) {
      Complain(error.what());
      status = kRunError;
    }
  };
  const Screen& screen = sys->console.screen();
  if (options.screenshot_path) write([&] { WriteScreenshotPng(screen, *options.screenshot_path); });
  if (options.text_path) write([&] { WriteTextDump(screen, *options.text_path); });
  if (wav) write([&] { wav->Finish(); });
  if (note_log) write([&] { note_log->Finish(); });
  return status;
}
