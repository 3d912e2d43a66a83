// The curl that bench_dictation puts on the dictation app's PATH: it never
// touches the network. First thing it takes the monotonic time of its start
// (the moment its image replaced the spawning process's, as near as a
// program can see it), reads its configuration from standard input to the
// end, answers with a fixed transcript, and takes the time again just
// before it exits. Both times go, as "<start ns> <exit ns>\n", to the file
// curl-stamps beside the executable, which bench_dictation reads. Linked
// statically, so no loader work lies between the exec and the first stamp.
#include <fcntl.h>
#include <limits.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

int64_t monotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

}  // namespace

int main() {
  const int64_t start = monotonicNs();
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 32);
  if (n <= 0) return 2;
  path[n] = '\0';
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return 2;
  std::strcpy(slash + 1, "curl-stamps");
  const int stamps = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (stamps < 0) return 2;

  char buffer[4096];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  static constexpr char kAnswer[] = R"({"text":"Hello there.","raw_text":"hello there","cleanup":{"fell_back":false}})";
  if (write(STDOUT_FILENO, kAnswer, sizeof kAnswer - 1) != static_cast<ssize_t>(sizeof kAnswer - 1)) return 3;

  char line[64];
  const int length = std::snprintf(line, sizeof line, "%lld %lld\n", static_cast<long long>(start),
                                   static_cast<long long>(monotonicNs()));
  if (write(stamps, line, static_cast<size_t>(length)) != length) return 3;
  _exit(0);
}
