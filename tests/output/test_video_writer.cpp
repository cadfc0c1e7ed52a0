// The MP4 file as other programs see it: ffprobe reads its streams, ffmpeg
// decodes pictures back to RGB.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "output/video_writer.h"
#include "tests/support/temp_folder.h"

namespace orbit {
namespace {

namespace fs = std::filesystem;

using testing::ReadFile;
using TempDir = testing::TempFolder;

struct Output {
  int status;
  std::string out;
  std::string err;
};

Output Run(const std::string& command, const TempDir& dir) {
  const fs::path out = dir.path() / "stdout.txt", err = dir.path() / "stderr.txt";
  const int status =
      std::system((command + " >'" + out.string() + "' 2>'" + err.string() + "'").c_str());
  Output result{status, ReadFile(out), ReadFile(err)};
  fs::remove(out);
  fs::remove(err);
  return result;
}

// ffprobe's JSON has one "key": value pair a line: enough to read it without
// a JSON library. Each stream and the format section get a map of their own.
struct Probe {
  std::vector<std::map<std::string, std::string>> streams;
  std::map<std::string, std::string> format;
  std::string warnings;
};

Probe ProbeFile(const fs::path& file, const TempDir& dir) {
  const Output output =
      Run(std::string(FFPROBE_PATH) + " -v warning -show_streams -show_format -of json '" +
              file.string() + "'",
          dir);
  EXPECT_EQ(output.status, 0) << output.err;
  Probe probe;
  probe.warnings = output.err;
  std::map<std::string, std::string>* section = nullptr;
  std::istringstream lines(output.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\"format\": {") != std::string::npos) {
      section = &probe.format;
      continue;
    }
    const size_t colon = line.find("\": ");
    const size_t open = line.find('"');
    if (colon == std::string::npos || open >= colon) continue;
    const std::string key = line.substr(open + 1, colon - open - 1);
    std::string value = line.substr(colon + 3);
    if (!value.empty() && value.back() == ',') value.pop_back();
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    if (key == "index" && section != &probe.format) {
      probe.streams.emplace_back();
      section = &probe.streams.back();
    }
    if (section != nullptr) section->emplace(key, value);
  }
  return probe;
}

const std::map<std::string, std::string>& StreamOf(const Probe& probe, const std::string& type) {
  for (const auto& stream : probe.streams) {
    if (stream.at("codec_type") == type) return stream;
  }
  throw std::runtime_error("no " + type + " stream");
}

// Picture n decoded to 1280 x 960 RGB.
std::vector<uint8_t> DecodeFrame(const fs::path& file, int n, const TempDir& dir) {
  const fs::path raw = dir.path() / "frame.rgb";
  const Output output = Run(
      std::string(FFMPEG_PATH) + " -v error -i '" + file.string() + "' -vf 'select=eq(n\\," +
          std::to_string(n) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -y '" + raw.string() + "'",
      dir);
  EXPECT_EQ(output.status, 0) << output.err;
  const std::string bytes = ReadFile(raw);
  fs::remove(raw);
  return {bytes.begin(), bytes.end()};
}

Screen GraphicsScreen() {
  Screen screen;
  screen.mode = Screen::kGraphicsMode;
  return screen;
}

void AddTone(VideoWriter& writer, size_t count) {
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = (i / 55) % 2 ? 8000 : -8000;  // about 436 Hz
  writer.AddAudio(samples.data(), samples.size());
}

TEST(VideoWriter, FfprobeReadsBothStreamsWithoutWarningsAndTheyLastAlike) {
  struct Case {
    const char* name;
    int frames;
    size_t samples;
    int expected_frames;
  };
  const Case cases[] = {
      {"equal", 30, 48000, 30},
      {"sound shorter: padded with silence", 45, 12000, 45},
      {"pictures shorter: the last one held", 10, 48000, 30},
      {"sound ends inside a frame", 10, 16001, 11},
      {"nothing added: one black frame", 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.path() / "run.mp4";
    VideoWriter writer(file.string());
    Screen screen = GraphicsScreen();
    for (int i = 0; i < c.frames; ++i) {
      screen.Pixel(10 + i, 20) = 14;
      writer.AddFrame(screen);
    }
    AddTone(writer, c.samples);
    writer.Finish();
    EXPECT_EQ(writer.frame_count(), static_cast<uint64_t>(c.expected_frames));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"run.mp4"}) << "no temporary file left";

    const Probe probe = ProbeFile(file, dir);
    EXPECT_EQ(probe.warnings, "");
    ASSERT_EQ(probe.streams.size(), 2u);
    const auto& video = StreamOf(probe, "video");
    EXPECT_EQ(video.at("codec_name"), "h264");
    EXPECT_EQ(video.at("width"), "1280");
    EXPECT_EQ(video.at("height"), "960");
    EXPECT_EQ(video.at("pix_fmt"), "yuv420p");
    EXPECT_EQ(video.at("r_frame_rate"), "30/1");
    EXPECT_EQ(video.at("avg_frame_rate"), "30/1");
    EXPECT_EQ(video.at("nb_frames"), std::to_string(c.expected_frames));
    EXPECT_EQ(video.at("profile"), "High");
    const auto& audio = StreamOf(probe, "audio");
    EXPECT_EQ(audio.at("codec_name"), "aac");
    EXPECT_EQ(audio.at("profile"), "LC");
    EXPECT_EQ(audio.at("sample_rate"), "48000");
    EXPECT_EQ(audio.at("channels"), "2");
    EXPECT_NE(probe.format.at("format_name").find("mp4"), std::string::npos);

    const double expected_seconds = c.expected_frames / 30.0;
    const double frame = 1 / 30.0;
    const double video_seconds = std::stod(video.at("duration"));
    const double audio_seconds = std::stod(audio.at("duration"));
    EXPECT_NEAR(video_seconds, expected_seconds, frame);
    EXPECT_NEAR(audio_seconds, expected_seconds, frame);
    EXPECT_NEAR(video_seconds, audio_seconds, frame);
    EXPECT_NEAR(std::stod(probe.format.at("duration")), expected_seconds, frame);
  }
}

// The fields asked for of each packet or frame of the video stream (or of
// the streams ffprobe's selector names: "a", "v", "" for all), in the order
// of the file (ffprobe's compact output, one line each).
std::vector<std::map<std::string, std::string>> ProbeEntries(const fs::path& file,
                                                             const std::string& section,
                                                             const std::string& fields,
                                                             const TempDir& dir,
                                                             const std::string& streams = "v") {
  const std::string select = streams.empty() ? "" : " -select_streams " + streams;
  const Output output = Run(std::string(FFPROBE_PATH) + " -v error" + select + " -show_entries " +
                                section + "=" + fields + " -of compact=p=0 '" + file.string() + "'",
                            dir);
  EXPECT_EQ(output.status, 0) << output.err;
  std::vector<std::map<std::string, std::string>> entries;
  std::istringstream lines(output.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    std::map<std::string, std::string>& entry = entries.emplace_back();
    std::istringstream parts(line);
    for (std::string part; std::getline(parts, part, '|');) {
      const size_t equals = part.find('=');
      if (equals != std::string::npos) entry[part.substr(0, equals)] = part.substr(equals + 1);
    }
  }
  return entries;
}

// What video sites and editors ask of a file: H.264 High profile with
// B-frames, a key picture at least every few seconds that starts a closed
// group (no picture after it in the file is shown before it), and stereo
// AAC-LC at 128 kb/s or more. 11 s of an orbit's drawing at 10 frames a
// second (the key pictures keep their spacing in seconds at any rate).
TEST(VideoWriter, TheStreamsAreWhatVideoSitesAskFor) {
  TempDir dir;
  const fs::path file = dir.path() / "site.mp4";
  constexpr int kRate = 10;
  constexpr int kFrames = 11 * kRate;
  VideoWriter writer(file.string(), kRate);
  Screen screen = GraphicsScreen();
  for (int i = 0; i < kFrames; ++i) {
    // A new point now and then, and the point played white for one picture.
    if (i % 3 == 0) screen.Pixel(20 + 5 * (i % 100), 30 + 4 * (i / 3 % 100)) = i % 15 + 1;
    const int x = 300 + i % 200, y = 200 + i % 150;
    const uint8_t was = screen.Pixel(x, y);
    screen.Pixel(x, y) = 15;
    writer.AddFrame(screen);
    screen.Pixel(x, y) = was;
    AddTone(writer, 48000 / kRate);
  }
  writer.Finish();

  const Probe probe = ProbeFile(file, dir);
  const auto& video = StreamOf(probe, "video");
  EXPECT_EQ(video.at("profile"), "High");
  EXPECT_GE(std::stoi(video.at("has_b_frames")), 1);
  const auto& audio = StreamOf(probe, "audio");
  EXPECT_EQ(audio.at("profile"), "LC");
  EXPECT_EQ(audio.at("channels"), "2");
  EXPECT_GE(std::stol(audio.at("bit_rate")), 128000);

  int b_frames = 0;
  for (const auto& frame : ProbeEntries(file, "frame", "pict_type", dir)) {
    b_frames += frame.at("pict_type") == "B";
  }
  EXPECT_GT(b_frames, 0);

  // The packets in the order of the file, with when each is shown.
  const auto packets = ProbeEntries(file, "packet", "pts_time,flags", dir);
  ASSERT_EQ(packets.size(), static_cast<size_t>(kFrames));
  ASSERT_EQ(packets.front().at("flags").front(), 'K') << "the file starts with a key picture";
  std::vector<double> keys;
  for (size_t i = 0; i < packets.size(); ++i) {
    if (packets[i].at("flags").front() != 'K') continue;
    const double shown = std::stod(packets[i].at("pts_time"));
    keys.push_back(shown);
    for (size_t later = i + 1; later < packets.size(); ++later) {
      EXPECT_GE(std::stod(packets[later].at("pts_time")), shown)
          << "packet " << later << " is shown before the key picture at " << shown << " s";
    }
  }
  keys.push_back(static_cast<double>(kFrames) / kRate);  // the end
  ASSERT_GE(keys.size(), 4u) << "key pictures at 0, 5 and 10 s at least";
  for (size_t k = 1; k < keys.size(); ++k) {
    EXPECT_LE(keys[k] - keys[k - 1], 5.0 + 1e-6)
        << "key pictures at " << keys[k - 1] << " and " << keys[k] << " s";
  }
}

// The file holds each stream in runs of about half a second: the index then
// lists a run where it would list every packet or two (a fiftieth of the
// file), and a player that reads the file as it arrives never has to hold
// more than that of one stream while it waits for the other.
TEST(VideoWriter, TheStreamsTakeTurnsInTheFileEveryHalfSecond) {
  TempDir dir;
  const fs::path file = dir.path() / "turns.mp4";
  constexpr int kSeconds = 6;
  VideoWriter writer(file.string());
  Screen screen = GraphicsScreen();
  for (int i = 0; i < kSeconds * 30; ++i) {
    screen.Pixel(20 + 3 * i, 40 + 2 * i) = static_cast<uint8_t>(i % 15 + 1);
    writer.AddFrame(screen);
    AddTone(writer, 1600);
  }
  writer.Finish();

  struct Packet {
    long position;
    std::string stream;
    double start, end;  // decoding time, seconds
  };
  std::vector<Packet> packets;
  for (const auto& entry :
       ProbeEntries(file, "packet", "stream_index,pos,dts_time,duration_time", dir, "")) {
    const double start = std::stod(entry.at("dts_time"));
    packets.push_back({std::stol(entry.at("pos")), entry.at("stream_index"), start,
                       start + std::stod(entry.at("duration_time"))});
  }
  ASSERT_GT(packets.size(), static_cast<size_t>(kSeconds * (30 + 46)));
  std::sort(packets.begin(), packets.end(),
            [](const Packet& a, const Packet& b) { return a.position < b.position; });
  int runs = 0;
  for (size_t first = 0; first < packets.size();) {
    size_t last = first;
    while (last + 1 < packets.size() && packets[last + 1].stream == packets[first].stream) ++last;
    ++runs;
    // Half a second, and the packet that passed it.
    EXPECT_LE(packets[last].end - packets[first].start, 0.6)
        << "stream " << packets[first].stream << " from " << packets[first].start << " s";
    first = last + 1;
  }
  // Two streams, a run of each every half second, and a short one at each end.
  EXPECT_LE(runs, 2 * 2 * kSeconds + 4);
}

// A decoded pixel of the video, 0..255 per channel.
struct Decoded {
  const std::vector<uint8_t>& rgb;
  const uint8_t* At(int x, int y) const {
    return rgb.data() + (static_cast<size_t>(y) * kVideoWidth + x) * 3;
  }
};

// How far the decoded pixel is from a colour, on its worst channel.
int Distance(const uint8_t* got, const Rgb& want) {
  return std::max(
      {std::abs(got[0] - want.r), std::abs(got[1] - want.g), std::abs(got[2] - want.b)});
}

// Points of every colour appear one by one on black, as an orbit draws them;
// in the decoded pictures each stays a 2 x 2 block of its colour, and the
// pixels around it stay black.
TEST(VideoWriter, EachScreenPixelStaysASharpBlockOfItsColour) {
  TempDir dir;
  const fs::path file = dir.path() / "points.mp4";
  VideoWriter writer(file.string());
  Screen screen = GraphicsScreen();
  struct Point {
    int x, y;
    uint8_t colour;
  };
  std::vector<Point> points;
  for (int i = 1; i < 16; ++i)
    points.push_back({17 + 40 * i, 101 + 10 * i, static_cast<uint8_t>(i)});
  // Two neighbours of different colours stay apart.
  points.push_back({300, 400, 15});
  points.push_back({301, 400, 1});
  // The screen of every frame, to compare with.
  std::vector<std::vector<uint8_t>> frames;
  auto add = [&] {
    writer.AddFrame(screen);
    frames.emplace_back(screen.pixels.begin(), screen.pixels.end());
  };
  for (int frame = 0; frame < 5; ++frame) add();
  for (const Point& p : points) {
    screen.Pixel(p.x, p.y) = p.colour;
    add();
  }
  for (int frame = 0; frame < 5; ++frame) add();
  AddTone(writer, 48000);
  writer.Finish();

  constexpr int kTolerance = 12;
  // Halfway through the drawing, where the pictures are predicted from the
  // ones before, and at the end.
  for (const int n : {12, static_cast<int>(frames.size()) - 1}) {
    SCOPED_TRACE("frame " + std::to_string(n));
    const std::vector<uint8_t> rgb = DecodeFrame(file, n, dir);
    ASSERT_EQ(rgb.size(), static_cast<size_t>(kVideoWidth) * kVideoHeight * 3);
    const Decoded decoded{rgb};
    for (const Point& p : points) {
      // The block and the ring of video pixels around it.
      for (int oy = 2 * p.y - 1; oy <= 2 * p.y + 2; ++oy) {
        for (int ox = 2 * p.x - 1; ox <= 2 * p.x + 2; ++ox) {
          const uint8_t index = frames[n][static_cast<size_t>(oy / 2) * Screen::kWidth + ox / 2];
          const Rgb want = kDefaultPalette[index];
          const uint8_t* got = decoded.At(ox, oy);
          EXPECT_LE(Distance(got, want), kTolerance)
              << "at " << ox << "," << oy << " (colour " << int(index) << "): got " << int(got[0])
              << " " << int(got[1]) << " " << int(got[2]) << ", want " << int(want.r) << " "
              << int(want.g) << " " << int(want.b);
        }
      }
    }
  }
}

TEST(VideoWriter, TwoRendersOfTheSameInputAreByteIdentical) {
  TempDir dir;
  for (const char* name : {"a.mp4", "b.mp4"}) {
    VideoWriter writer((dir.path() / name).string());
    Screen screen = GraphicsScreen();
    for (int i = 0; i < 40; ++i) {
      screen.Pixel(100 + 3 * i, 200 + i) = static_cast<uint8_t>(i % 15 + 1);
      writer.AddFrame(screen);
      AddTone(writer, 1600);
    }
    writer.Finish();
  }
  const std::string a = ReadFile(dir.path() / "a.mp4");
  EXPECT_GT(a.size(), 1000u);
  EXPECT_TRUE(a == ReadFile(dir.path() / "b.mp4"));
}

TEST(VideoWriter, AFileThatCannotBeMadeNamesItsPathAndLeavesNothing) {
  TempDir dir;
  const std::string path = (dir.path() / "missing" / "run.mp4").string();
  try {
    VideoWriter writer(path);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
  }
  EXPECT_TRUE(dir.Names().empty());
}

TEST(VideoWriter, AFailedFinishNamesItsPathAndLeavesNoTemporaryFile) {
  TempDir dir;
  // A folder that appears in the way during the run: the file cannot take
  // its name.
  const std::string path = (dir.path() / "taken.mp4").string();
  VideoWriter writer(path);
  writer.AddFrame(GraphicsScreen());
  fs::create_directory(dir.path() / "taken.mp4");
  fs::create_directory(dir.path() / "taken.mp4" / "inside");
  try {
    writer.Finish();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
  }
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"taken.mp4"});
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_TRUE(fs::is_directory(dir.path() / "taken.mp4" / "inside"));
  EXPECT_THROW(writer.AddFrame(GraphicsScreen()), std::logic_error);
}

// The video replaces a file like every output does: keeping its permissions.
TEST(VideoWriter, KeepsThePermissionsOfTheFileItReplaces) {
  TempDir dir;
  const std::string path = dir.Write("run.mp4", "old");
  const fs::perms kept = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(path, kept);
  VideoWriter writer(path);
  writer.AddFrame(GraphicsScreen());
  writer.Finish();
  EXPECT_EQ(fs::status(path).permissions(), kept);
  EXPECT_GT(fs::file_size(path), 1000u);
}

// Someone who may write into the output folder swaps the video's temporary
// file for a symlink to a file of their choosing the moment it appears: the
// video never lands in that file, and the swapped name is not renamed into
// the target's place.
TEST(VideoWriter, ATemporaryFileSwappedForASymlinkNeverRedirectsTheVideo) {
  TempDir dir;
  const std::string victim = dir.Write("elsewhere/victim", "precious");
  fs::create_symlink(victim, dir.path() / "bait");
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
  // The swapper ends after its one swap; the writer goes on only once it has.
  std::string swapped;
  std::thread swapper([&] {
    alignas(inotify_event) char events[4096];
    while (swapped.empty()) {
      const ssize_t got = ::read(watch, events, sizeof events);
      if (got <= 0) return;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        const std::string name = event->len > 0 ? event->name : "";
        if (name.rfind(".orbit-music-", 0) == 0 && swapped.empty()) {
          fs::rename(dir.path() / "bait", dir.path() / name);
          swapped = name;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  });
  const std::string path = (dir.path() / "run.mp4").string();
  std::string error = "no error";
  try {
    VideoWriter writer(path);
    swapper.join();
    writer.AddFrame(GraphicsScreen());
    AddTone(writer, 1600);
    writer.Finish();
  } catch (const std::runtime_error& failure) {
    error = failure.what();
  }
  if (swapper.joinable()) swapper.join();
  ::close(watch);
  EXPECT_EQ(ReadFile(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(path)) << "the swapped name was put in the video's place";
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_NE(error.find("replaced"), std::string::npos) << error;
}

TEST(VideoWriter, AnUnfinishedVideoLeavesNothingBehind) {
  TempDir dir;
  {
    VideoWriter writer((dir.path() / "run.mp4").string());
    writer.AddFrame(GraphicsScreen());
    AddTone(writer, 5000);
    EXPECT_EQ(dir.Names().size(), 1u) << "the temporary file while it is written";
  }
  EXPECT_TRUE(dir.Names().empty());
}

TEST(VideoWriter, RefusesRatesThatDoNotDivideTheSampleRate) {
  TempDir dir;
  for (int fps : {0, 7, 121}) {
    EXPECT_THROW(VideoWriter((dir.path() / "run.mp4").string(), fps), std::invalid_argument) << fps;
  }
  EXPECT_TRUE(dir.Names().empty());
}

}  // namespace
}  // namespace orbit
