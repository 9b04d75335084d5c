#include "platform/files.h"
#include "platform/log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace platform {

namespace {

std::string reason() { return std::strerror(errno); }

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// "<path>: it is a folder, not a regular file" and the like.
std::string not_regular(const std::string& path, mode_t mode) {
  const char* kind = S_ISDIR(mode)                    ? "a folder, not a regular file"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device, not a regular file"
                     : S_ISFIFO(mode)                 ? "a pipe, not a regular file"
                     : S_ISSOCK(mode)                 ? "a socket, not a regular file"
                                                      : "not a regular file";
  return path + ": it is " + kind;
}

template <typename Bytes>
bool read_bounded(const std::string& path, Bytes& out, std::string& error, size_t limit) {
  out.clear();
  if (limit == SIZE_MAX) --limit;
  // Non-blocking, so that a pipe without a writer is refused below instead of
  // waiting; regular files ignore the flag.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = "cannot open " + path + ": " + reason();
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = "cannot read " + path + ": " + reason();
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "cannot read " + not_regular(path, st.st_mode);
    ::close(fd);
    return false;
  }
  auto too_large = [&] {
    error = "cannot read " + path + ": larger than the largest valid size (" + std::to_string(limit) + " bytes)";
    ::close(fd);
    out.clear();
    return false;
  };
  if (uint64_t(st.st_size) > limit) return too_large();
  // One byte past the reported size shows a file that grew while it was read.
  const size_t cap = limit + 1;
  out.resize(size_t(st.st_size) + 1);
  size_t got = 0;
  while (true) {
    if (got == out.size()) {
      if (got >= cap) break;
      const size_t grow = got < 65536 ? 65536 : got / 2;
      out.resize(cap - got < grow ? cap : got + grow);
    }
    const ssize_t n = ::read(fd, &out[got], out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = "cannot read " + path + ": " + reason();
      ::close(fd);
      out.clear();
      return false;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  if (got > limit) return too_large();
  out.resize(got);
  ::close(fd);
  return true;
}

// Follows a chain of symlinks to the path of the file they finally name
// (which need not exist yet).
bool resolve_links(const std::string& target, std::string& resolved, std::string& error) {
  resolved = target;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(resolved.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char buffer[4096];
    const ssize_t n = ::readlink(resolved.c_str(), buffer, sizeof buffer);
    if (n < 0 || size_t(n) >= sizeof buffer) {
      error = "cannot write " + target + ": cannot follow its link: " + (n < 0 ? reason() : "link too long");
      return false;
    }
    std::string link(buffer, size_t(n));
    resolved = link[0] == '/' ? link : folder_of(resolved) + "/" + link;
  }
  error = "cannot write " + target + ": too many levels of symbolic links";
  return false;
}

bool mode_allows_write(const struct stat& st) {
  const uid_t uid = ::geteuid();
  // The superuser ignores permissions; the mode bits still say the owner
  // wanted the file kept as it is.
  if (uid == 0) return (st.st_mode & 0222) != 0;
  if (st.st_uid == uid) return (st.st_mode & S_IWUSR) != 0;
  if (st.st_gid == ::getegid()) return (st.st_mode & S_IWGRP) != 0;
  gid_t groups[256];
  const int count = ::getgroups(256, groups);
  for (int i = 0; i < count; ++i)
    if (groups[i] == st.st_gid) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

bool sync_folder(const std::string& folder, const std::string& target, std::string& error) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot write " + target + ": cannot open its folder " + folder + ": " + reason();
    return false;
  }
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync folders
  if (!ok) error = "cannot write " + target + ": cannot flush its folder " + folder + ": " + reason();
  ::close(fd);
  return ok;
}

// A name no other writer, earlier run or leftover uses: the program's
// prefix with the process and a counter, the file's own name, and the
// marker suffix, created exclusively below.
std::string temporary_name(const std::string& resolved) {
  static std::atomic<uint64_t> counter{0};
  const size_t slash = resolved.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : resolved.substr(0, slash + 1);
  const std::string leaf = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
  return folder + temporary_leaf(leaf, counter.fetch_add(1));
}

// The folders swept so far, by device and inode: each once per process, the
// first time it is written.
bool first_sweep_of(const struct stat& st) {
  // Never destroyed: a compile worker may still write while the process exits.
  static std::mutex& mutex = *new std::mutex;
  static auto& swept = *new std::set<std::pair<uint64_t, uint64_t>>;
  std::lock_guard<std::mutex> lock(mutex);
  return swept.insert({uint64_t(st.st_dev), uint64_t(st.st_ino)}).second;
}

void sweep_once(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  remove_stale_temporaries_once(fd);
  ::close(fd);
}

}  // namespace

std::string temporary_leaf(const std::string& leaf, uint64_t counter) {
  return std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" + std::to_string(counter) + "-" + leaf +
         kTemporaryMarker;
}

long temporary_owner(const std::string& name) {
  const size_t prefix = std::strlen(kTemporaryPrefix), marker = std::strlen(kTemporaryMarker);
  if (name.size() <= prefix + marker || name.compare(0, prefix, kTemporaryPrefix) != 0 ||
      name.compare(name.size() - marker, marker, kTemporaryMarker) != 0)
    return 0;
  const size_t end = name.size() - marker;
  // <pid>-<counter>-<name>
  size_t i = prefix;
  while (i < end && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
  if (i == prefix || i - prefix > 9 || i >= end || name[i] != '-') return 0;
  const long pid = std::strtol(name.substr(prefix, i - prefix).c_str(), nullptr, 10);
  size_t j = i + 1;
  while (j < end && std::isdigit(static_cast<unsigned char>(name[j]))) ++j;
  if (j == i + 1 || j >= end || name[j] != '-') return 0;
  return pid;
}

void remove_stale_temporaries_in(int folder_fd) {
  const int dir_fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return;
  DIR* dir = ::fdopendir(dir_fd);
  if (!dir) {
    ::close(dir_fd);
    return;
  }
  const long self = long(::getpid());
  const uid_t uid = ::geteuid();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    const long owner = temporary_owner(name);
    if (owner <= 0 || owner == self) continue;
    // A live process (or one of another user's, which cannot be signalled)
    // may still be writing it.
    if (::kill(pid_t(owner), 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != uid)
      continue;
    ::unlinkat(dir_fd, name.c_str(), 0);
  }
  ::closedir(dir);
}

void remove_stale_temporaries_once(int folder_fd) {
  struct stat st {};
  if (::fstat(folder_fd, &st) != 0 || !first_sweep_of(st)) return;
  remove_stale_temporaries_in(folder_fd);
}

void remove_stale_temporaries(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  remove_stale_temporaries_in(fd);
  ::close(fd);
}

bool read_file(const std::string& path, std::vector<uint8_t>& out, std::string& error, size_t limit) {
  return read_bounded(path, out, error, limit);
}

bool read_file(const std::string& path, std::string& out, std::string& error, size_t limit) {
  return read_bounded(path, out, error, limit);
}

namespace {

// Opens a regular file for reading without waiting on a pipe; -1 with the
// reason in `error` for anything else.
int open_regular(const std::string& path, struct stat& st, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = "cannot open " + path + ": " + reason();
    return -1;
  }
  const bool stated = ::fstat(fd, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    error = "cannot read " + (stated ? not_regular(path, st.st_mode) : path + ": " + reason());
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads `count` bytes at `at` (fewer when the file ends first and `whole` is
// false); closes `fd`.
bool read_range(int fd, uint64_t at, size_t count, bool whole, std::vector<uint8_t>& out, const std::string& path,
                std::string& error) {
  out.resize(count);
  size_t got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd, out.data() + got, count - got, off_t(at + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (n == 0 && whole)) {
      error = "cannot read " + path + ": " + (n < 0 ? reason() : "it shrank while it was read");
      ::close(fd);
      out.clear();
      return false;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  out.resize(got);
  ::close(fd);
  return true;
}

}  // namespace

bool read_file_tail(const std::string& path, size_t count, std::vector<uint8_t>& out, uint64_t& file_size,
                    std::string& error, size_t limit) {
  out.clear();
  file_size = 0;
  struct stat st {};
  const int fd = open_regular(path, st, error);
  if (fd < 0) return false;
  if (uint64_t(st.st_size) > limit) {
    error = "cannot read " + path + ": larger than the largest valid size (" + std::to_string(limit) + " bytes)";
    ::close(fd);
    return false;
  }
  file_size = uint64_t(st.st_size);
  const size_t wanted = count < file_size ? count : size_t(file_size);
  return read_range(fd, file_size - wanted, wanted, true, out, path, error);
}

bool read_file_head(const std::string& path, size_t count, std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  struct stat st {};
  const int fd = open_regular(path, st, error);
  return fd >= 0 && read_range(fd, 0, count, false, out, path, error);
}

bool replace_file(const std::string& source, const std::string& target, std::string& error) {
  if (std::rename(source.c_str(), target.c_str()) != 0) {
    error = "cannot replace " + target + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

namespace {

bool write_file_whole(const std::string& target, const void* data, size_t size, bool to_disk, std::string& error) {
  std::string resolved;
  if (!resolve_links(target, resolved, error)) return false;
  const std::string shown = resolved == target ? target : target + " (" + resolved + ")";

  struct stat st {};
  bool exists = ::lstat(resolved.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) {
    error = "cannot write " + shown + ": " + reason();
    return false;
  }
  if (exists) {
    if (!S_ISREG(st.st_mode)) {
      error = "cannot write " + not_regular(shown, st.st_mode);
      return false;
    }
    if (!mode_allows_write(st)) {
      error = "cannot write " + shown + ": the file is read-only";
      return false;
    }
    if (st.st_nlink > 1) {
      error = "cannot write " + shown + ": it has " + std::to_string(st.st_nlink) +
              " hard links and replacing it would split them";
      return false;
    }
  }

  const std::string folder = folder_of(resolved);
  sweep_once(folder);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = temporary_name(resolved);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = "cannot write " + shown + ": cannot create " + temp + ": " + reason();
    return false;
  }
  auto fail = [&](const std::string& what) {
    error = "cannot write " + shown + ": " + what + ": " + reason();
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return false;
  };
  if (exists) {
    // The replacement keeps the old file's permissions (and owner, where the
    // process may set it).
    if (::fchmod(fd, st.st_mode & 07777) != 0) return fail("cannot set the mode of " + temp);
    if (::geteuid() == 0) (void)!::fchown(fd, st.st_uid, st.st_gid);
  }
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t left = size;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write " + temp);
    }
    p += n;
    left -= size_t(n);
  }
  if (to_disk && ::fsync(fd) != 0) return fail("cannot flush " + temp);
  const int closing = fd;
  fd = -1;
  if (::close(closing) != 0) return fail("cannot close " + temp);
  // The temporary's own name need not last: its data is on disk (to_disk),
  // and the folder is flushed once the rename has made it the target.
  if (::rename(temp.c_str(), resolved.c_str()) != 0) return fail("cannot rename " + temp);
  return !to_disk || sync_folder(folder, shown, error);
}

}  // namespace

bool write_file_atomic(const std::string& target, const void* data, size_t size, std::string& error) {
  return write_file_whole(target, data, size, true, error);
}

bool write_file_replacing(const std::string& target, const void* data, size_t size, std::string& error) {
  return write_file_whole(target, data, size, false, error);
}

namespace {

// Opens a regular file as a stream, refusing anything else. Non-blocking
// while it is checked, so that a pipe without a peer is refused instead of
// waited on; `verb` names the use in messages ("write", "read").
std::FILE* open_regular_stream(const std::string& path, int flags, const char* mode, const char* verb,
                               std::string& error) {
  const std::string failed = std::string("cannot ") + verb + " ";
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    error = (errno == EISDIR ? failed + not_regular(path, S_IFDIR)
                             : std::string(flags & O_WRONLY ? failed : "cannot open ") + path + ": " + reason());
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = failed + (S_ISREG(st.st_mode) ? path + ": " + reason() : not_regular(path, st.st_mode));
    ::close(fd);
    return nullptr;
  }
  const int now = ::fcntl(fd, F_GETFL);
  // An output is emptied only now, after the checks.
  const bool ready =
      now >= 0 && ((flags & O_WRONLY) == 0 || ::ftruncate(fd, 0) == 0) && ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) == 0;
  std::FILE* file = ready ? ::fdopen(fd, mode) : nullptr;
  if (!file) {
    error = failed + path + ": " + reason();
    ::close(fd);
  }
  return file;
}

}  // namespace

std::FILE* open_output_stream(const std::string& path, std::string& error) {
  return open_regular_stream(path, O_WRONLY | O_CREAT, "w", "write", error);
}

std::FILE* open_input_stream(const std::string& path, std::string& error) {
  return open_regular_stream(path, O_RDONLY, "rb", "read", error);
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool same_file_or_path(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat sa {
  }, sb{};
  const bool a_exists = ::stat(a.c_str(), &sa) == 0, b_exists = ::stat(b.c_str(), &sb) == 0;
  if (a_exists && b_exists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  // A file yet to be written: compare where each path would put it.
  return resolved_file_path(a) == resolved_file_path(b);
}

std::string resolved_file_path(const std::string& path) {
  std::string resolved, ignored;
  if (!resolve_links(path, resolved, ignored)) resolved = path;
  const size_t slash = resolved.rfind('/');
  const std::string folder = folder_of(resolved);
  const std::string name = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
  char* real = ::realpath(folder.c_str(), nullptr);
  std::string out = real ? std::string(real) + "/" + name : resolved;
  std::free(real);
  return out;
}

std::string dangling_link_target(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || ::stat(path.c_str(), &st) == 0) return {};
  std::string resolved, ignored;
  if (!resolve_links(path, resolved, ignored)) return path;
  return resolved;
}

bool folder_writable(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string per_user_data_folder(const std::string& program_folder, const std::string& program_name,
                                 std::string& note) {
  note.clear();
  if (folder_writable(program_folder)) return program_folder;
  std::string root;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') {
    root = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
      note = "the program's folder " + program_folder +
             " is not writable and neither XDG_DATA_HOME nor HOME names a folder for per-user data";
      return {};
    }
    root = std::string(home) + "/.local/share";
  }
  const std::string folder = root + "/" + (program_name.empty() ? std::string("velmorant") : program_name);
  // Each missing level, private to the user as the data folder should be.
  for (size_t slash = 1; slash != std::string::npos;) {
    slash = folder.find('/', slash + 1);
    const std::string level = folder.substr(0, slash);
    if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
      note = "cannot create the per-user data folder " + level + ": " + reason();
      return {};
    }
  }
  if (!folder_writable(folder)) {
    note = "the per-user data folder " + folder + " is not writable";
    return {};
  }
  return folder;
}

void seed_user_settings(const std::string& program_folder, const std::string& data_folder,
                        const std::vector<std::string>& names) {
  if (data_folder.empty() || same_file_or_path(program_folder, data_folder)) return;
  for (const std::string& name : names) {
    if (name.empty() || name.front() == '/') continue;
    const std::string from = program_folder + "/" + name;
    const std::string to = data_folder + "/" + name;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0 || errno != ENOENT || ::stat(from.c_str(), &st) != 0) continue;
    std::string bytes, error;
    if (!read_file(from, bytes, error, kSettingsFileLimit) || !write_file_atomic(to, bytes.data(), bytes.size(), error))
      program_log.err("warning: settings file %s not copied to the per-user data folder: %s\n", from.c_str(),
                      error.c_str());
  }
}

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

bool SessionLock::acquire(const std::string& path, std::string& error) {
  release();
  // Keyed by the file itself: a link to the save, or the save reached
  // through a linked folder, takes the same lock as its real path.
  const std::string real = resolved_file_path(path);
  const std::string lock_path = real + ".lock";
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) {
    // A folder that cannot hold the lock cannot hold the file either; the
    // writer reports that when it comes to it.
    if (errno == EACCES || errno == EROFS || errno == ENOENT || errno == ENOTDIR) return true;
    error = "cannot lock " + path + ": cannot open " + lock_path + ": " + reason();
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "cannot lock " + path + ": " + lock_path + " is not a regular file";
    ::close(fd);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    char buffer[32] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    const long holder = n > 0 ? std::strtol(buffer, nullptr, 10) : 0;
    error = held ? path + " is in use by another session (process " +
                       (holder > 0 ? std::to_string(holder) : std::string("unknown")) + ", lock " + lock_path + ")"
                 : "cannot lock " + path + ": " + reason();
    ::close(fd);
    return false;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // The lock holds even when the note of its holder cannot be written.
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
  fd_ = fd;
  return true;
}

void SessionLock::release() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

std::string executable_dir() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string path(buffer, size_t(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

int process_id() { return int(::getpid()); }

}  // namespace platform
