#include "output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace orbit {
namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& reason) {
  throw OutputError("cannot write \"" + path + "\": " + reason);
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
// it replaces (or of a new file): its descriptor, and its name in path.
int CreateTemporaryFile(const OutputTarget& target, std::string& path) {
  // A short name, so that it fits wherever the target's own name fits.
  std::string pattern = FolderOf(target.final_path) + "/.orbit-music-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) Refuse(target.path, std::strerror(errno));
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  struct stat existing {};
  const mode_t mode =
      ::stat(target.final_path.c_str(), &existing) == 0 ? existing.st_mode & 07777 : NewFileMode();
  ::fchmod(fd, mode);
  path = std::move(pattern);
  return fd;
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

OutputFile::OutputFile(OutputTarget target) : target_(std::move(target)) {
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
  fd_ = CreateTemporaryFile(target_, temp_path_);
}

OutputFile::~OutputFile() {
  if (!committed_) CloseAndRemove();
}

void OutputFile::Fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

bool OutputFile::Write(const void* data, size_t size) {
  if (error_ != 0 || fd_ < 0) return false;
  if (!WriteAll(fd_, static_cast<const char*>(data), size)) {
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

void OutputFile::CloseAndRemove() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  temp_path_.clear();
}

void OutputFile::Commit() {
  if (committed_) return;
  if (fd_ >= 0 && error_ == 0 && target_.regular && ::fsync(fd_) != 0) Fail(errno);
  if (fd_ >= 0 && ::close(fd_) != 0) Fail(errno);
  fd_ = -1;
  if (error_ == 0 && !temp_path_.empty() &&
      ::rename(temp_path_.c_str(), target_.final_path.c_str()) != 0) {
    Fail(errno);
  }
  if (error_ != 0) {
    CloseAndRemove();
    committed_ = true;
    Refuse(target_.path, std::strerror(error_));
  }
  temp_path_.clear();
  committed_ = true;
}

std::string ReserveTemporaryFile(const OutputTarget& target) {
  if (!target.regular) Refuse(target.path, "this output needs a regular file");
  std::string path;
  ::close(CreateTemporaryFile(target, path));
  return path;
}

void WriteOutput(const OutputTarget& target, std::string_view bytes) {
  OutputFile file(target);
  file.Write(bytes.data(), bytes.size());
  file.Commit();
}

}  // namespace orbit
