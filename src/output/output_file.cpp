#include "output/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "os/file_names.h"
#include "os/messages.h"
#include "os/stop_signals.h"

namespace orbit {
namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& reason) {
  throw OutputError("cannot write \"" + path + "\": " + reason);
}

// Failures of our own beside the errno values, which are all positive.
constexpr int kTemporaryReplaced = -1;
constexpr int kStalledReader = -2;

// Why a write failed, as the message tells it.
std::string Reason(int error) {
  if (error == EPIPE) return "the program reading it closed it before the end";
  if (error == kStalledReader) {
    return "the program reading it stopped reading, and the run was stopped before the end "
           "was written";
  }
  if (error == kTemporaryReplaced) {
    return "its temporary file was replaced by another file during the run, so nothing was "
           "written (someone else can write into that folder)";
  }
  return std::strerror(error);
}

// Temporary files are named ".orbit-music-PID-XXXXXX": a short name, so that
// it fits wherever the target's own name fits, that tells a later run which
// process wrote it. The writer also holds a lock on it while it lives.
// One that is worth keeping when its run dies (a journal) ends in ".keep",
// and a later run brings it to light instead of removing it.
constexpr std::string_view kTemporaryPrefix = ".orbit-music-";
constexpr size_t kTemporaryRandomChars = 6;
constexpr std::string_view kKeptSuffix = ".keep";

// The process that wrote the temporary file of this name, or nothing for any
// other name; kept tells whether the name ends in kKeptSuffix.
std::optional<pid_t> TemporaryWriter(std::string_view name, bool& kept) {
  if (!name.starts_with(kTemporaryPrefix)) return std::nullopt;
  name.remove_prefix(kTemporaryPrefix.size());
  kept = name.ends_with(kKeptSuffix);
  if (kept) name.remove_suffix(kKeptSuffix.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  const size_t digits = static_cast<size_t>(end - name.data());
  if (error != std::errc() || pid <= 0 || name[0] == '0' ||
      name.size() != digits + 1 + kTemporaryRandomChars || name[digits] != '-') {
    return std::nullopt;
  }
  for (const char c : name.substr(digits + 1)) {
    const bool letter_or_digit =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letter_or_digit) return std::nullopt;
  }
  return pid;
}

// Removes the temporary files that runs killed in the middle (SIGKILL, a
// crash, a power cut) left in the folder. Only a file that is certainly
// stale goes: a regular file of ours (never one a symlink points to), whose
// writer no longer exists on this machine, and that no process anywhere
// holds a lock on (the folder may be shared with other machines, whose
// process numbers mean nothing here).
// A stale file worth keeping is linked to a new name of its own,
// "orbit-music-recovered-YYYYMMDD-HHMMSS.keys" after the time it was last
// written (-2, -3 ... when taken), never over an existing file; the run says
// where it is. Returns false when no name could be had.
bool BringToLight(int folder_fd, const std::string& folder, const char* name,
                  const struct stat& info) {
  char stamp[32] = "unknown-time";
  std::tm local{};
  if (::localtime_r(&info.st_mtime, &local) != nullptr) {
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  }
  for (int n = 1; n < 100; ++n) {
    const std::string light = std::string("orbit-music-recovered-") + stamp +
                              (n > 1 ? "-" + std::to_string(n) : std::string()) + ".keys";
    if (::linkat(folder_fd, name, folder_fd, light.c_str(), 0) == 0) {
      // Named as a shell word from anywhere, ready for --keys-file.
      std::fprintf(stderr,
                   "orbit-music: a session that ended without finishing left its journal; it is "
                   "kept as %s (--keys-file plays it)\n",
                   ShellWord(AbsoluteName(folder + "/" + light)).c_str());
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

void RemoveStaleTemporaries(const std::string& folder) {
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return;
  DIR* listing = ::fdopendir(folder_fd);
  if (listing == nullptr) {
    ::close(folder_fd);
    return;
  }
  const pid_t own_pid = ::getpid();
  const uid_t own_user = ::geteuid();
  while (const dirent* entry = ::readdir(listing)) {
    bool kept = false;
    const std::optional<pid_t> writer = TemporaryWriter(entry->d_name, kept);
    if (!writer || *writer == own_pid || ::kill(*writer, 0) == 0 || errno != ESRCH) continue;
    const int fd =
        ::openat(folder_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == own_user &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        (!kept || info.st_size == 0 || BringToLight(folder_fd, folder, entry->d_name, info))) {
      ::unlinkat(folder_fd, entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(listing);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The path a chain of symlinks ends at, whether or not that file exists yet.
std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = ::readlink(current.c_str(), buffer.data(), PATH_MAX);
    if (length < 0) return current;
    const std::string link(buffer.data(), static_cast<size_t>(length));
    current = (link.front() == '/') ? link : FolderOf(current) + "/" + link;
  }
  Refuse(path, "too many levels of symbolic links");
}

bool IsSeekable(int fd) {
  return ::lseek(fd, 0, SEEK_CUR) != static_cast<off_t>(-1);
}

// The mode a new file gets: what the umask leaves of rw-rw-rw-.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A new temporary file beside the target, with the permissions of the file
// it replaces (or of a new file): its descriptor, its name in path and its
// identity in info. Clears the folder of stale temporary files first.
int CreateTemporaryFile(const OutputTarget& target, IfKilled if_killed, std::string& path,
                        struct stat& info) {
  const std::string folder = FolderOf(target.final_path);
  RemoveStaleTemporaries(folder);
  const std::string_view suffix = if_killed == IfKilled::kKept ? kKeptSuffix : std::string_view();
  std::string pattern = folder + "/" + std::string(kTemporaryPrefix) + std::to_string(::getpid()) +
                        "-" + std::string(kTemporaryRandomChars, 'X') + std::string(suffix);
  const int fd = ::mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) Refuse(target.path, std::strerror(errno));
  // Held for as long as the file is open: a run on another machine that
  // shares the folder sees that the file is still being written.
  ::flock(fd, LOCK_EX | LOCK_NB);
  struct stat existing {};
  const mode_t mode =
      ::stat(target.final_path.c_str(), &existing) == 0 ? existing.st_mode & 07777 : NewFileMode();
  ::fchmod(fd, mode);
  ::fstat(fd, &info);
  path = std::move(pattern);
  return fd;
}

// How long a reader that reads nothing more is waited for once the run has
// been asked to stop, and how often a write that waits for its reader looks
// whether it has been (a stop signal may interrupt another thread).
constexpr int64_t kStalledReaderMillis = 1000;
constexpr int kWakeMillis = 250;

int64_t MonotonicMillis() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Writes to a FIFO, pipe, terminal or device: 0, or why not. A reader may
// stop reading for ever (a FIFO opened and never read, a pager left open),
// and a write that blocks would then hold the run for ever, stop signals and
// all. So the write waits for room with poll() and writes at most PIPE_BUF
// at a time, which fits in the room poll() reports; once a stop signal has
// come, a reader that reads nothing for kStalledReaderMillis is given up.
// (The video module has a StopSignal of its own, never set; a video is
// always a regular file, which never comes here.)
int WriteToStream(int fd, const char* bytes, size_t size) {
  int64_t give_up_at = -1;  // set once the run was asked to stop
  while (size > 0) {
    int timeout = kWakeMillis;
    if (StopSignal() != 0) {
      const int64_t now = MonotonicMillis();
      if (give_up_at < 0) give_up_at = now + kStalledReaderMillis;
      if (now >= give_up_at) return kStalledReader;
      timeout = static_cast<int>(std::min<int64_t>(give_up_at - now, kWakeMillis));
    }
    pollfd waiting{fd, POLLOUT, 0};
    const int ready = ::poll(&waiting, 1, timeout);
    if (ready < 0 && errno != EINTR) return errno;
    if (ready <= 0) continue;
    const ssize_t written = ::write(fd, bytes, std::min<size_t>(size, PIPE_BUF));
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return errno;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
    // A reader that still reads is waited for.
    if (give_up_at >= 0) give_up_at = MonotonicMillis() + kStalledReaderMillis;
  }
  return 0;
}

bool WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool WriteAllAt(int fd, uint64_t offset, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
    offset += static_cast<uint64_t>(written);
  }
  return true;
}

bool ReadAllAt(int fd, uint64_t offset, char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t read = ::pread(fd, bytes, size, static_cast<off_t>(offset));
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) {
      if (read == 0) errno = EIO;
      return false;
    }
    bytes += read;
    size -= static_cast<size_t>(read);
    offset += static_cast<uint64_t>(read);
  }
  return true;
}

}  // namespace

OutputTarget CheckOutputTarget(const std::string& path) {
  OutputTarget target;
  target.path = path;
  target.final_path = path;
  if (path.empty()) Refuse(path, "an empty name is no file name");
  if (path == "-") {
    struct stat info {};
    if (::fstat(STDOUT_FILENO, &info) != 0) Refuse(path, "there is no standard output");
    target.regular = false;
    target.seekable = IsSeekable(STDOUT_FILENO);
    target.device = info.st_dev;
    target.inode = info.st_ino;
    return target;
  }
  if (path.back() == '/') Refuse(path, "the name ends in \"/\", so it names a folder");

  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    target.device = info.st_dev;
    target.inode = info.st_ino;
    if (S_ISDIR(info.st_mode)) Refuse(path, "it is a folder");
    if (!S_ISREG(info.st_mode)) {
      // A device, FIFO or socket: written to where it is, never replaced.
      target.regular = false;
      target.seekable = S_ISBLK(info.st_mode);
      if (S_ISCHR(info.st_mode)) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) Refuse(path, std::strerror(errno));
        target.seekable = IsSeekable(fd);
        ::close(fd);
      }
      return target;
    }
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0) {
      Refuse(path, "the file is read-only");
    }
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) target.final_path = resolved;
  } else if (errno == ENOENT) {
    target.final_path = FollowLinks(path);
  } else {
    Refuse(path, std::strerror(errno));
  }

  // The temporary file is made in the folder of the file it replaces.
  const std::string folder = FolderOf(target.final_path);
  struct stat folder_info {};
  if (::stat(folder.c_str(), &folder_info) != 0) {
    Refuse(path, "there is no folder \"" + folder + "\"");
  }
  if (!S_ISDIR(folder_info.st_mode)) Refuse(path, "\"" + folder + "\" is not a folder");
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    Refuse(path, "the folder \"" + folder + "\" cannot be written: " + std::strerror(errno));
  }
  return target;
}

bool SameTarget(const OutputTarget& a, const OutputTarget& b) {
  if (a.inode != 0 && a.device == b.device && a.inode == b.inode) return true;
  if (a.final_path == "-" || b.final_path == "-") return a.final_path == b.final_path;
  // New files: the same name once each folder is resolved.
  char folder_a[PATH_MAX];
  char folder_b[PATH_MAX];
  const std::string name_a = a.final_path.substr(a.final_path.rfind('/') + 1);
  const std::string name_b = b.final_path.substr(b.final_path.rfind('/') + 1);
  if (name_a != name_b) return false;
  if (::realpath(FolderOf(a.final_path).c_str(), folder_a) == nullptr ||
      ::realpath(FolderOf(b.final_path).c_str(), folder_b) == nullptr) {
    return a.final_path == b.final_path;
  }
  return std::strcmp(folder_a, folder_b) == 0;
}

OutputFile::OutputFile(OutputTarget target, IfKilled if_killed) : target_(std::move(target)) {
  if (target_.final_path == "-") {
    fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) Refuse(target_.path, std::strerror(errno));
    return;
  }
  if (!target_.regular) {
    // O_NONBLOCK only for the open, so that a FIFO nobody reads is refused
    // instead of waiting for a reader for ever.
    fd_ = ::open(target_.final_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      Refuse(target_.path, errno == ENXIO ? "nothing is reading from it" : std::strerror(errno));
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return;
  }
  struct stat info {};
  fd_ = CreateTemporaryFile(target_, if_killed, temp_path_, info);
  temp_device_ = info.st_dev;
  temp_inode_ = info.st_ino;
}

OutputFile::~OutputFile() {
  if (!committed_) CloseAndRemove();
}

void OutputFile::Fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

bool OutputFile::Write(const void* data, size_t size) {
  if (error_ != 0 || fd_ < 0) return false;
  if (!target_.regular) {
    if (const int error = WriteToStream(fd_, static_cast<const char*>(data), size)) {
      Fail(error);
      return false;
    }
  } else if (!WriteAll(fd_, static_cast<const char*>(data), size)) {
    Fail(errno);
    return false;
  }
  size_ += size;
  return true;
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (error_ != 0 || fd_ < 0) return false;
  if (!WriteAllAt(fd_, offset, static_cast<const char*>(data), size)) {
    Fail(errno);
    return false;
  }
  size_ = std::max<uint64_t>(size_, offset + size);
  return true;
}

bool OutputFile::InsertAt(uint64_t offset, const void* data, size_t size) {
  if (error_ != 0 || fd_ < 0) return false;
  if (!target_.regular || offset > size_) {
    Fail(ESPIPE);
    return false;
  }
  // From the end backwards, so that no byte is overwritten before it moved.
  std::vector<char> block(size_t{1} << 20);
  uint64_t end = size_;
  while (end > offset) {
    const uint64_t count = std::min<uint64_t>(block.size(), end - offset);
    const uint64_t from = end - count;
    if (!ReadAllAt(fd_, from, block.data(), count) ||
        !WriteAllAt(fd_, from + size, block.data(), count)) {
      Fail(errno);
      return false;
    }
    end = from;
  }
  size_ += size;
  return WriteAt(offset, data, size);
}

bool OutputFile::ReadAt(uint64_t offset, void* data, size_t size) {
  if (error_ != 0 || fd_ < 0) return false;
  if (!target_.seekable || offset > size_ || size > size_ - offset) {
    Fail(ESPIPE);
    return false;
  }
  if (!ReadAllAt(fd_, offset, static_cast<char*>(data), size)) {
    Fail(errno);
    return false;
  }
  return true;
}

bool OutputFile::TemporaryNameIsOurs() const {
  struct stat info {};
  return ::lstat(temp_path_.c_str(), &info) == 0 && info.st_dev == temp_device_ &&
         info.st_ino == temp_inode_;
}

void OutputFile::CloseAndRemove() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // A name that someone else took over is theirs: left alone.
  if (!temp_path_.empty() && TemporaryNameIsOurs()) ::unlink(temp_path_.c_str());
  temp_path_.clear();
}

void OutputFile::Commit() {
  if (committed_) return;
  if (fd_ >= 0 && error_ == 0 && target_.regular && ::fsync(fd_) != 0) Fail(errno);
  if (fd_ >= 0 && ::close(fd_) != 0) Fail(errno);
  fd_ = -1;
  if (error_ == 0 && !temp_path_.empty()) {
    // The bytes went to the file made for them, whatever its name became; a
    // name that now holds another file (a symlink to a file of someone
    // else's choosing) must not be put in the target's place.
    if (!TemporaryNameIsOurs()) {
      Fail(kTemporaryReplaced);
    } else if (::rename(temp_path_.c_str(), target_.final_path.c_str()) != 0) {
      Fail(errno);
    }
  }
  if (error_ != 0) {
    CloseAndRemove();
    committed_ = true;
    Refuse(target_.path, Reason(error_));
  }
  temp_path_.clear();
  committed_ = true;
}

void WriteOutput(const OutputTarget& target, std::string_view bytes) {
  OutputFile file(target);
  file.Write(bytes.data(), bytes.size());
  file.Commit();
}

}  // namespace orbit
