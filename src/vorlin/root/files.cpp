/*
 * Turns string-view paths into POSIX calls that make folders and open or write files, reporting
 * failures as ErrorName values. pathZ first copies a path into a 4096-byte stack buffer, since the
 * calls need a terminating NUL. writeFile opens plainly or through openRegularFile, as
 * options.ownFile says, and both ways end in the same write and close.
 */
#include "vorlin/root/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vorlin/root/stderr_lock.hpp"

namespace vorlin::root {

ErrorName errorFromErrno(int err) noexcept {
  switch (err) {
    case 0: return ErrorName::Unexpected;
    case EACCES: return ErrorName::AccessDenied;
    case EPERM: return ErrorName::PermissionDenied;
    case ENOENT: return ErrorName::FileNotFound;
    case ENOTDIR: return ErrorName::NotDir;
    case EISDIR: return ErrorName::IsDir;
    case EEXIST: return ErrorName::PathAlreadyExists;
    case ENAMETOOLONG: return ErrorName::NameTooLong;
    case ELOOP: return ErrorName::SymLinkLoop;
    case EROFS: return ErrorName::ReadOnlyFileSystem;
    case ENOSPC: return ErrorName::NoSpaceLeft;
    case EDQUOT: return ErrorName::DiskQuota;
    case EFBIG: return ErrorName::FileTooBig;
    case EIO: return ErrorName::InputOutput;
    case EBUSY: return ErrorName::DeviceBusy;
    case ETXTBSY: return ErrorName::FileBusy;
    case EMFILE: return ErrorName::ProcessFdQuotaExceeded;
    case ENFILE: return ErrorName::SystemFdQuotaExceeded;
    case ENOMEM: return ErrorName::SystemResources;
    case EPIPE: return ErrorName::BrokenPipe;
    case EAGAIN: return ErrorName::WouldBlock;
    case ENODEV: return ErrorName::NoDevice;
    case ENOTEMPTY: return ErrorName::DirNotEmpty;
    case EXDEV: return ErrorName::CrossDevice;
    case EINVAL: return ErrorName::InvalidCharacter;
    case ESRCH: return ErrorName::ProcessNotFound;
    case ETIMEDOUT: return ErrorName::Timeout;
    case ECONNRESET: return ErrorName::ConnectionResetByPeer;
    case ECONNREFUSED: return ErrorName::ConnectionRefused;
    case EBADF: return ErrorName::NotOpenForWriting;
    default: return ErrorName::Unexpected;
  }
}

Result<const char*> pathZ(std::string_view path, std::span<char> buf) noexcept {
  // The extra byte is for the NUL: a 4096-byte buffer takes a path of up to 4095 bytes.
  if (path.size() + 1 > buf.size()) return fail(ErrorName::NameTooLong);
  if (path.find('\0') != std::string_view::npos) return fail(ErrorName::BadPathName);
  std::memcpy(buf.data(), path.data(), path.size());
  buf[path.size()] = '\0';
  return buf.data();
}

Status makePath(std::string_view path, mode_t mode) noexcept {
  char buf[4096];
  const char* z = VORLIN_TRY(pathZ(path, buf));
  (void)z;
  const size_t n = path.size();
  // An empty path succeeds without creating anything; the stat below would fail on it.
  if (n == 0) return {};
  // Create each prefix that ends before a slash, then the whole path.
  for (size_t i = 1; i <= n; ++i) {
    // Starting at 1 skips a leading slash: /a/b makes /a at i = 2 and /a/b at i = 4.
    if (i < n && buf[i] != '/') continue;
    const char saved = buf[i];
    buf[i] = '\0';
    if (mkdir(buf, mode) != 0 && errno != EEXIST) {
      const int err = errno;
      buf[i] = saved;
      // A failed prefix is passed over, because mkdir may answer something other than EEXIST for a
      // parent that is already there; the whole path decides.
      if (i == n) return fail(errorFromErrno(err));
    } else {
      buf[i] = saved;
    }
  }
  struct stat st {};
  // mkdir answers EEXIST for a plain file too, so the kind is checked here. stat follows links, so
  // a link to a folder passes.
  if (stat(buf, &st) != 0) return fail(errorFromErrno(errno));
  if (!S_ISDIR(st.st_mode)) return fail(ErrorName::NotDir);
  return {};
}

Result<int> openRegularFile(std::string_view path, int flags, mode_t mode) noexcept {
  char buf[4096];
  const char* z = VORLIN_TRY(pathZ(path, buf));
  const int fd = open(z, flags | O_CLOEXEC | O_NONBLOCK, mode);
  if (fd < 0) {
    // A FIFO without a reader (opened for writing), or a device or socket
    // with nothing behind it: not a regular file either.
    return fail(errno == ENXIO ? ErrorName::InputOutput : errorFromErrno(errno));
  }
  struct stat st {};
  const int status = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fcntl(fd, F_GETFL) : -1;
  // F_SETFL replaces the status flags as a set, so the value just read is written back without
  // O_NONBLOCK, which keeps O_APPEND.
  if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    close(fd);
    return fail(ErrorName::InputOutput);
  }
  return fd;
}

Status writeFile(std::string_view path, std::string_view bytes, const WriteFileOptions& options) noexcept {
  const int flags = O_WRONLY | O_CREAT | (options.append ? O_APPEND : O_TRUNC);
  int fd = -1;
  if (options.ownFile) {
    fd = VORLIN_TRY(openRegularFile(path, flags | O_NOFOLLOW, options.mode));
    // O_CREAT leaves the bits of an existing file alone: one made wider
    // (by an older build, say) is narrowed before anything new goes in.
    struct stat st {};
    // With mode 0600, a file at 0644 has 0044 to spare and is set to 0644 & 0600 = 0600. One at
    // 0400 has nothing to spare and stays as it is: bits are taken away, never added.
    if (fstat(fd, &st) != 0 ||
        ((st.st_mode & 07777 & ~options.mode) != 0 && fchmod(fd, st.st_mode & options.mode & 07777) != 0)) {
      const int err = errno;
      close(fd);
      return fail(errorFromErrno(err));
    }
  } else {
    char buf[4096];
    const char* z = VORLIN_TRY(pathZ(path, buf));
    fd = open(z, flags | O_CLOEXEC, options.mode);
    if (fd < 0) return fail(errorFromErrno(errno));
  }
  const bool ok = writeAllFd(fd, bytes, false);
  // Saved before close, which may set errno itself.
  const int err = errno;
  close(fd);
  if (!ok) return fail(errorFromErrno(err));
  return {};
}

}  // namespace vorlin::root
