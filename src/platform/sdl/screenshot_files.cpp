#include "platform/sdl/screenshot_files.h"

#include <exception>
#include <system_error>

namespace orbit {
namespace {

// The path as the terminal should show it: absolute, so that it can be
// found, and with the symlinks on the way resolved, since only then does a
// ".." drop what it drops on the disk (after a symlinked folder, "link/.."
// is the folder that holds the link's target, not the one that holds the
// link). A name the disk cannot resolve is shown absolute as it stands.
std::string Shown(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path shown = std::filesystem::absolute(path, error);
  if (error) shown = path;
  const std::filesystem::path real = std::filesystem::weakly_canonical(shown, error);
  if (!error) shown = real;
  if (!shown.has_filename() && shown != shown.root_path()) shown = shown.parent_path();
  return shown.string();
}

bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace

std::filesystem::path FreeScreenshotPath(const std::filesystem::path& folder, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = std::string("orbit-music-") + stamp;
  std::filesystem::path path = folder / (base + ".png");
  std::error_code error;
  for (int n = 2; std::filesystem::exists(path, error) && n < 1000; ++n) {
    path = folder / (base + "-" + std::to_string(n) + ".png");
  }
  return path;
}

std::optional<std::filesystem::path> SaveScreenshot(
    const std::optional<std::filesystem::path>& folder,
    const std::filesystem::path& fallback_folder, std::time_t when,
    const std::function<void(const std::filesystem::path&)>& write,
    const std::function<void(const std::string&)>& note) {
  auto try_in = [&](const std::filesystem::path& where, std::string& failure) {
    const std::filesystem::path path = FreeScreenshotPath(where, when);
    try {
      write(path);
    } catch (const std::exception& error) {
      failure = error.what();
      return std::optional<std::filesystem::path>();
    }
    note("screen saved as " + Shown(path));
    return std::optional<std::filesystem::path>(path);
  };
  std::string failure;
  if (folder) {
    if (auto saved = try_in(*folder, failure)) return saved;
    // The same folder by another name would only fail again.
    if (SameFolder(*folder, fallback_folder)) {
      note("the screen was not saved: " + failure);
      return std::nullopt;
    }
    note("cannot save the screen in " + Shown(*folder) + " (" + failure + "); saving it in " +
         Shown(fallback_folder) + " instead");
  }
  if (auto saved = try_in(fallback_folder, failure)) return saved;
  note("the screen was not saved: " + failure);
  return std::nullopt;
}

}  // namespace orbit
