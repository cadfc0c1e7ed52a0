// The SDL backend put together: one window (sdl_display.h), the keyboard
// (sdl_keys.h) and the tone device (sdl_audio.h), all served from the
// program's own thread. Events are pumped and the window is presented from
// inside a poll (every so many, after a look at the clock), from
// WaitPlayed while the music plays, and from WaitForInput.
#include "platform/sdl/sdl_platform.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include "console/screen.h"
#include "os/messages.h"
#include "os/stop_signals.h"
#include "os/time_of_day.h"
#include "os/xdg_dirs.h"
#include "output/output_file.h"
#include "output/screen_files.h"
#include "platform/sdl/present_schedule.h"
#include "platform/sdl/screenshot_files.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_display.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/x11_guard.h"

namespace orbit {
namespace {

using Clock = std::chrono::steady_clock;

// A key is polled once per orbit point, millions of times a second with the
// music off; the polls in between are quiet polls, answered inline, so only
// every so many polls does the backend read the clock, and only every few
// milliseconds does it pump events (a round trip to the display server).
constexpr uint32_t kPollsPerClockRead = 256;
constexpr auto kPumpInterval = std::chrono::milliseconds(2);
// Presents come at most ~60 a second, and while the drawing runs at least
// 31 times as long apart as the last one took (present_schedule.h): on a
// large window or a slow display the pictures come less often, and drawing
// keeps 31/32 of its time. (A present of the drawing with the music off
// takes 0.5 to 3 ms at scales 1 to 3, most of it the display server's copy,
// which SDL waits for; a note's takes 0.05 ms.)
// Longest sleep of a wait between two looks at the events, so that closing
// the window ends even a long note at once. While the device plays, the
// buffer that brings the end of the wait wakes it (ToneDevice::Sleep), not
// every buffer, nor a guess of the clock's that comes before the buffer
// does: the slice is the only other wake. (At 5 ms the program's thread
// woke four times a device buffer, and looked at the events each time, for
// nothing.)
constexpr uint32_t kWaitSliceMs = 25;
// WaitForInput with nothing to show: the longest it blocks on the events.
constexpr int kIdleWaitMs = 250;

[[noreturn]] void NoDisplay(const std::string& reason) {
  throw std::runtime_error("there is no display to open a window on (" + reason +
                           "); to run without a window use --headless --keys SCRIPT");
}

// SDL falls back on drivers that show nothing (offscreen, dummy) when no
// display can be reached; a window nobody sees would play on unnoticed.
bool IsRealVideoDriver(const std::string& name) {
  return name != "offscreen" && name != "dummy" && name != "evdev";
}

// SDL's video drivers that show a picture, in SDL's order. Wayland is left
// out where it cannot work (no XDG_RUNTIME_DIR), because its library would
// print an error of its own before SDL moves on to the next one.
std::string RealVideoDrivers() {
  const bool wayland_possible = SDL_getenv("XDG_RUNTIME_DIR") != nullptr;
  std::string list;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const std::string name = SDL_GetVideoDriver(i);
    if (!IsRealVideoDriver(name) || (name == "wayland" && !wayland_possible)) continue;
    if (!list.empty()) list += ',';
    list += name;
  }
  return list;
}

// SDL's video and events for the lifetime of the platform: first to start, last to end.
class SdlLibrary {
 public:
  SdlLibrary() {
    // Ctrl+C and the other stop signals are the program's own
    // (os/stop_signals.h): each ends the run like a closed window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A window among others: the desktop's compositor may stay on, and
    // leaving full screen's focus must not minimise it.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    const bool driver_chosen = SDL_getenv("SDL_VIDEODRIVER") != nullptr;
    if (!driver_chosen) SDL_SetHint(SDL_HINT_VIDEODRIVER, RealVideoDrivers().c_str());
    sdl::X11Guard::InstallHandlers();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) NoDisplay(SDL_GetError());
    const std::string driver = SDL_GetCurrentVideoDriver();
    if (!driver_chosen && !IsRealVideoDriver(driver)) {
      SDL_Quit();
      NoDisplay("only SDL's " + driver + " video driver could start");
    }
  }
  ~SdlLibrary() { SDL_Quit(); }
  SdlLibrary(const SdlLibrary&) = delete;
  SdlLibrary& operator=(const SdlLibrary&) = delete;
};

class SdlPlatformImpl final : public SdlPlatform {
 public:
  explicit SdlPlatformImpl(SdlOptions options)
      : display_(options.scale, options.fullscreen, options.title),
        x11_guard_(display_.window(), std::move(options.last_words)),
        tones_(options.tone_sink, options.late_renderer ? std::make_unique<sdl::SilentRenderer>()
                                                        : std::move(options.renderer)),
        late_renderer_(std::move(options.late_renderer)),
        start_micros_(options.start_micros),
        start_time_(Clock::now()) {
    SDL_StartTextInput();
    PumpEvents();
  }

  // The window is black from the start of the session until the first present.
  void AttachScreen(const Screen& screen) override {
    screen_ = &screen;
    TellShown(false);
  }

  void WaitForInput() override {
    PumpEvents();
    ThrowIfQuit();
    if (!keys_.empty()) return;
    // Nothing draws while the program waits for a key: the screen as it
    // stands is shown within a frame, not held back for the drawing's sake.
    Clock::time_point now = Clock::now();
    TellDry();
    PresentIfDue(now, false, true);
    int timeout_ms = kIdleWaitMs;
    if (display_.NeedsPresent(screen_)) timeout_ms = MillisUntil(schedule_.Next(true), now);
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, std::max(timeout_ms, 1)) != 0) HandleEvent(event);
    PumpEvents();
    TellDry();
    PresentIfDue(Clock::now(), false, true);
    ThrowIfQuit();
  }

  int64_t TimeOfDayMicros() override {
    if (start_micros_ < 0) return RealTimeOfDayMicros();
    const int64_t elapsed_us =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_time_).count();
    return (start_micros_ + elapsed_us) % kMicrosPerDay;
  }

  void Enqueue(const Tone& tone) override {
    const sdl::ToneDevice::Queued queued = tones_.Enqueue(tone);
    if (!queued.after_dry || timeline_ == nullptr) return;
    timeline_->OnDry();
    if (queued.dry_samples) {
      // A length known at once (no device) comes after those still owed.
      TellDry();
      timeline_->OnDrySamples(*queued.dry_samples);
    }
  }

  void SetTimelineObserver(TimelineObserver* observer) override { timeline_ = observer; }
  // The session's clock is the sound device's, a record of real time.
  bool RecordsTime() const override { return true; }
  uint64_t EndTimeline() override {
    const uint64_t end_ms = TellShown(false);
    return end_ms * (kSampleRateHz / 1000);
  }

  void WaitPlayed(uint64_t end_units) override {
    for (;;) {
      PumpEvents();
      ThrowIfQuit();
      const Clock::time_point now = Clock::now();
      // The point that sounds is white now: show it while its notes play.
      TellDry();
      PresentIfDue(now, true);
      const uint32_t until_played_ms = tones_.MillisUntilPlayed(end_units);
      if (until_played_ms == 0) return;
      // Without a device the clock times the music, and nothing else wakes the wait.
      uint32_t sleep_ms = tones_.silent() ? std::min(until_played_ms, kWaitSliceMs) : kWaitSliceMs;
      if (display_.NeedsPresent(screen_)) {
        sleep_ms =
            std::min(sleep_ms, static_cast<uint32_t>(MillisUntil(schedule_.Next(false), now)));
      }
      tones_.Sleep(std::max<uint32_t>(sleep_ms, 1));
    }
  }

 private:
  // Every kPollsPerClockRead-th poll, or the next one after a key came in.
  Key NextKey(bool /*key_waiting*/) override {
    const Clock::time_point now = Clock::now();
    if (now >= next_pump_) PumpEvents();
    TellDry();
    PresentIfDue(now, false);
    ThrowIfQuit();
    const Key key = keys_.Pop();
    // The polls in between find no key, unless one comes in while the music
    // is waited for (PushKey).
    if (keys_.empty()) quiet_polls_ = kPollsPerClockRead - 1;
    return key;
  }

  // A key typed: the next poll takes it.
  void PushKey(std::string_view key) {
    keys_.Push(key);
    quiet_polls_ = 0;
  }

  static int MillisUntil(Clock::time_point when, Clock::time_point now) {
    if (when <= now) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(when - now).count());
  }

  void ThrowIfQuit() const {
    if (quit_ || StopSignal() != 0 || x11_guard_.window_lost()) throw QuitRequest{};
  }

  void PumpEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) HandleEvent(event);
    next_pump_ = Clock::now() + kPumpInterval;
  }

  // in_wait: in a wait for the music (the journal tells the two apart);
  // idle: in a wait for a key, with nothing to draw meanwhile.
  void PresentIfDue(Clock::time_point now, bool in_wait, bool idle = false) {
    if (!schedule_.Due(now, idle) || !display_.NeedsPresent(screen_)) return;
    const bool shown = display_.Present(screen_) && screen_ != nullptr;
    TellShown(in_wait);
    schedule_.Presented(now, Clock::now());
    // The window shows the program's first picture: now the voice may load.
    if (shown && late_renderer_) {
      const auto make = std::exchange(late_renderer_, nullptr);
      tones_.HandOver(make());
    }
  }

  // Tells the observer the silences the sound device has told since.
  void TellDry() {
    uint64_t samples = 0;
    while (tones_.NextDrySpell(samples)) {
      if (timeline_ != nullptr) timeline_->OnDrySamples(samples);
    }
  }

  // The screen as it is now is shown: at the session's time in whole ms
  // (never earlier than the time told before), which it returns. The time is
  // read first and the silences told after it: a tone the device took in the
  // buffer the time falls in has its silence told before the time is, so
  // that no one takes the silence to go on past where the tone began.
  uint64_t TellShown(bool in_wait) {
    const uint64_t heard_ms = tones_.heard_samples() / (kSampleRateHz / 1000);
    TellDry();
    shown_ms_ = std::max(shown_ms_, heard_ms);
    if (timeline_ != nullptr) timeline_->OnShown(shown_ms_, in_wait);
    return shown_ms_;
  }

  void HandleEvent(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        quit_ = true;
        break;
      case SDL_KEYDOWN:
        HandleKeyDown(event.key.keysym);
        break;
      case SDL_TEXTINPUT:
        if (!suppress_text_) {
          for (const char c : sdl::MapTextInput(event.text.text)) PushKey(std::string_view(&c, 1));
        }
        break;
      case SDL_SYSWMEVENT:
        x11_guard_.HandleSysWmEvent(event);
        break;
      case SDL_AUDIODEVICEREMOVED:
        tones_.HandleEvent(event);
        break;
      default:
        display_.HandleEvent(event);
        break;
    }
  }

  void HandleKeyDown(const SDL_Keysym& keysym) {
    const sdl::KeyDownResult result = sdl::MapKeyDown(keysym);
    suppress_text_ = result.suppress_text;
    switch (result.command) {
      case sdl::KeyCommand::kKey:
        PushKey(result.key);
        break;
      case sdl::KeyCommand::kSaveScreen:
        SaveScreen();
        break;
      case sdl::KeyCommand::kToggleFullscreen:
        display_.ToggleFullscreen();
        break;
      case sdl::KeyCommand::kNone:
        break;
    }
  }

  // Into the desktop's pictures folder, else the current one; a full disk
  // must not end the music.
  void SaveScreen() {
    if (screen_ == nullptr) return;
    SaveScreenshot(
        UserDir("PICTURES"), ".", std::time(nullptr),
        [this](const std::filesystem::path& path) {
          WriteScreenshotPng(*screen_, CheckOutputTarget(path.string()));
        },
        // The folder's name is the desktop's: made safe for the terminal.
        [](const std::string& note) { Complain(note); });
  }

  SdlLibrary library_;  // first member: SDL starts before and ends after everything else
  sdl::Display display_;
  sdl::X11Guard x11_guard_;
  sdl::ToneDevice tones_;
  sdl::KeyBuffer keys_;
  std::function<std::unique_ptr<ToneRenderer>()> late_renderer_;
  const Screen* screen_ = nullptr;
  int64_t start_micros_;
  Clock::time_point start_time_;
  Clock::time_point next_pump_{};
  sdl::PresentSchedule schedule_;
  bool suppress_text_ = false;
  bool quit_ = false;
  TimelineObserver* timeline_ = nullptr;
  uint64_t shown_ms_ = 0;
};

}  // namespace

std::unique_ptr<SdlPlatform> CreateSdlPlatform(SdlOptions options) {
  return std::make_unique<SdlPlatformImpl>(std::move(options));
}

}  // namespace orbit
