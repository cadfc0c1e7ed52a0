// A headless run recorded as a video, as the program's --video option does:
// render_video OUT.mp4 "KEYS" [OUT.wav]. The clock starts at 12:00:00.
// Prints "frames N samples M cpu_seconds S" when done.
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "controls/draw_screen.h"
#include "main/program.h"
#include "output/recorders.h"
#include "output/video_recorder.h"
#include "output/video_writer.h"
#include "platform/headless/headless_platform.h"
#include "system/system.h"

int main(int argc, char** argv) {
  using namespace orbit;
  if (argc < 3 || argc > 4) {
    std::fputs("usage: render_video OUT.mp4 \"KEYS\" [OUT.wav]\n", stderr);
    return 2;
  }
  try {
    VideoWriter writer(argv[1]);
    std::unique_ptr<WavRecorder> wav;
    if (argc == 4) wav = std::make_unique<WavRecorder>(argv[3]);
    HeadlessPlatform platform(ParseKeyScript(argv[2]), 12LL * 3600 * 1000000);
    auto sys = std::make_unique<System>(platform, platform);
    VideoRecorder recorder(sys->console.screen(), writer);
    platform.set_clock_observer([&](uint64_t micros) { recorder.OnClock(micros); });
    sys->player.AddListener(&recorder);
    if (wav) sys->player.AddListener(wav.get());
    try {
      RunProgram(*sys);
    } catch (const QuitRequest&) {
    }
    recorder.Finish();
    if (wav) wav->Finish();
    std::printf("frames %llu samples %llu cpu_seconds %.3f\n",
                static_cast<unsigned long long>(recorder.frame_count()),
                static_cast<unsigned long long>(recorder.sample_count()),
                static_cast<double>(std::clock()) / CLOCKS_PER_SEC);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "render_video: %s\n", error.what());
    return 1;
  }
  return 0;
}
