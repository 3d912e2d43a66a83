#pragma once
// A fresh folder for a benchmark's files, on a tmpfs where one is at hand:
// under $TMPDIR when it is set, else under /tmp when that is a tmpfs, else
// under /dev/shm when that is one, else under /tmp. On a disk file system a
// rename over an existing file starts the replaced data's writeback, which
// the benchmark would then wait on: the disk's time, not the code's.
#include <linux/magic.h>
#include <sys/statfs.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vorlin::bench {

inline bool onTmpfs(const char* path) {
  struct statfs fs {};
  return statfs(path, &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

// `prefix` names the folder; the program ends when it cannot be made.
inline std::string makeTmpfsFolder(const char* prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string parent = "/tmp";
  if (tmp != nullptr && *tmp != '\0') {
    parent = tmp;
  } else if (!onTmpfs("/tmp") && onTmpfs("/dev/shm")) {
    parent = "/dev/shm";
  }
  std::string path = parent + "/" + prefix + "-XXXXXX";
  if (mkdtemp(path.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return path;
}

}  // namespace vorlin::bench
