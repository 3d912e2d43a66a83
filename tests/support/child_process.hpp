#pragma once
// Runs a program as a real child process with its standard output and
// standard error captured, for tests that check a whole program's behaviour.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace vorlin::test {

// Limits set in the child between fork and exec, and the file it reads as
// its standard input (empty: this process's own).
struct ChildLimits {
  rlim_t fileSizeBytes = RLIM_INFINITY;  // RLIMIT_FSIZE
  std::string stdinFile;
};

class ChildProcess {
 public:
  // Starts `argv` with the current environment plus `extraEnv` ("NAME=value";
  // "-NAME" removes a variable).
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
               const ChildLimits& limits = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry(*e);
      bool drop = false;
      for (const auto& x : extraEnv) {
        const std::string name = x[0] == '-' ? x.substr(1) : x.substr(0, x.find('='));
        if (entry.compare(0, name.size() + 1, name + "=") == 0) drop = true;
      }
      if (!drop) env.push_back(entry);
    }
    for (const auto& x : extraEnv) {
      if (x[0] != '-') env.push_back(x);
    }
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    const int in = limits.stdinFile.empty() ? -1 : open(limits.stdinFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (!limits.stdinFile.empty() && in < 0) return;
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    // Everything is prepared before the fork: the child only makes calls
    // that are safe in a copy of a threaded process.
    const rlimit fsize{limits.fileSizeBytes, limits.fileSizeBytes};
    const bool limitFileSize = limits.fileSizeBytes != RLIM_INFINITY;
    // Closed by the exec: the constructor returns once the program runs.
    int started[2];
    if (pipe2(started, O_CLOEXEC) != 0) return;
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigset_t none;
    sigemptyset(&none);
    pid_ = fork();
    if (pid_ == 0) {
      // The program starts as a shell starts it: every signal at its default
      // disposition and none blocked, whatever this process did with its own
      // (a stand-in application leaves SIGTERM ignored after its run).
      for (int sig = 1; sig < NSIG; ++sig) (void)sigaction(sig, &byDefault, nullptr);
      (void)sigprocmask(SIG_SETMASK, &none, nullptr);
      if (dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(127);
      if (in >= 0 && dup2(in, 0) < 0) _exit(127);
      if (limitFileSize && setrlimit(RLIMIT_FSIZE, &fsize) != 0) _exit(127);
      execve(a[0], a.data(), e.data());
      _exit(127);
    }
    close(started[1]);
    char ignored;
    while (pid_ > 0 && read(started[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    close(started[0]);
    if (in >= 0) close(in);
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
  }
  ~ChildProcess() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }

  // Reads until stdout contains `text` or `seconds` pass; true when seen.
  bool waitForOutput(const std::string& text, double seconds) {
    const double deadline = now() + seconds;
    while (out_.find(text) == std::string::npos) {
      const double left = deadline - now();
      if (left <= 0 || !pump(static_cast<int>(left * 1000) + 1)) return out_.find(text) != std::string::npos;
    }
    return true;
  }

  // Reads until stderr contains `text` or `seconds` pass; true when seen.
  bool waitForErrorOutput(const std::string& text, double seconds) {
    const double deadline = now() + seconds;
    while (err_.find(text) == std::string::npos) {
      const double left = deadline - now();
      if (left <= 0 || !pump(static_cast<int>(left * 1000) + 1)) return err_.find(text) != std::string::npos;
    }
    return true;
  }

  // Reads what output is there without waiting for more.
  void readAvailable() {
    while (pump(0)) {
    }
  }

  // Without waiting: the exit code (or -signal) once the child has ended,
  // after reading the rest of its output.
  std::optional<int> tryWait() {
    if (waited_) return status_;
    readAvailable();
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
    waited_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    // The pipes close with the child; a second is plenty for the rest.
    const double deadline = now() + 1;
    while ((outFd_ >= 0 || errFd_ >= 0) && now() < deadline) (void)pump(100);
    return status_;
  }

  // Waits for the exit (reading all output); the exit code, or -signal. A
  // child still running after `seconds` is killed.
  int wait(double seconds) {
    if (waited_) return status_;
    const double deadline = now() + seconds;
    while (outFd_ >= 0 || errFd_ >= 0) {
      const double left = deadline - now();
      if (left <= 0) break;
      if (!pump(static_cast<int>(left * 1000) + 1)) break;
    }
    int status = 0;
    while (true) {
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) break;
      if (now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      usleep(2000);
    }
    waited_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return status_;
  }

  [[nodiscard]] const std::string& out() const { return out_; }
  [[nodiscard]] const std::string& err() const { return err_; }

 private:
  static double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  }
  // One poll round; false when both pipes are closed or nothing came in time.
  bool pump(int timeoutMs) {
    pollfd fds[2];
    int n = 0;
    if (outFd_ >= 0) fds[n++] = {outFd_, POLLIN, 0};
    if (errFd_ >= 0) fds[n++] = {errFd_, POLLIN, 0};
    if (n == 0) return false;
    if (poll(fds, static_cast<nfds_t>(n), timeoutMs) <= 0) return false;
    for (int i = 0; i < n; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buf[4096];
      const ssize_t got = read(fds[i].fd, buf, sizeof buf);
      const bool isOut = fds[i].fd == outFd_;
      if (got <= 0) {
        close(fds[i].fd);
        (isOut ? outFd_ : errFd_) = -1;
      } else {
        (isOut ? out_ : err_).append(buf, static_cast<size_t>(got));
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int outFd_ = -1, errFd_ = -1;
  bool waited_ = false;
  int status_ = 0;
  std::string out_, err_;
};

// A tool run to its end: its exit status (as ChildProcess::wait reports it)
// and everything it wrote.
struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

inline ToolRun runTool(const std::string& program, const std::vector<std::string>& args, double seconds = 20) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess p(argv, {});
  const int status = p.wait(seconds);
  return {status, p.out(), p.err()};
}

}  // namespace vorlin::test
