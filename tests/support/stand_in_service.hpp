#pragma once
// The stand-in online service (tests/service/service.py) as a child process
// of a test: HTTPS on a loopback port with a certificate made at its start,
// every request it answered written to requests.jsonl. It starts at once, or
// later on a port chosen beforehand.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/test_support.hpp"

namespace vorlin::test {

// A loopback port that nothing listens on now (the system's pick).
inline uint16_t freeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0;
  close(fd);
  return bound ? ntohs(a.sin_port) : 0;
}

class StandInService {
 public:
  explicit StandInService(const std::string& mode = "normal", const std::string& text = "") { launch(mode, text, 0); }
  // A service that starts later, on a port chosen now: a client started
  // before it is given its address (and its certificate's path, which is
  // written at the start) and finds nothing there until `start`.
  struct Later {};
  explicit StandInService(Later) : port_(std::to_string(freeLoopbackPort())) {}
  ~StandInService() { stop(); }
  StandInService(const StandInService&) = delete;
  StandInService& operator=(const StandInService&) = delete;

  // Starts a service made `Later` on its port; ready() tells whether it did.
  void start(const std::string& mode = "normal") {
    if (process_ == nullptr) launch(mode, "", static_cast<uint16_t>(std::stoi(port_)));
  }
  [[nodiscard]] bool ready() const { return process_ != nullptr && fileExists(portFile()); }
  [[nodiscard]] std::string url() const { return "https://127.0.0.1:" + port_; }
  [[nodiscard]] std::string certificate() const { return dir_.file("cert.pem"); }
  // Written once the service listens.
  [[nodiscard]] std::string portFile() const { return dir_.file("port"); }
  // The environment a client needs to reach and trust the service.
  [[nodiscard]] std::vector<std::string> clientEnv() const {
    return {"WRENLY_SERVICE_URL=" + url(), "CURL_CA_BUNDLE=" + certificate()};
  }
  // One JSON line per request answered so far.
  [[nodiscard]] std::vector<std::string> requests() const { return splitLines(readFile(dir_.file("requests.jsonl"))); }
  void stop() {
    if (process_ == nullptr) return;
    kill(process_->pid(), SIGTERM);
    (void)process_->wait(10);
    process_.reset();
  }

 private:
  void launch(const std::string& mode, const std::string& text, uint16_t port) {
    std::vector<std::string> argv{"/usr/bin/python3",
                                  pathFromEnv("VORLIN_TEST_DIR") + "/service/service.py",
                                  "--dir",
                                  dir_.path(),
                                  "--mode",
                                  mode};
    if (!text.empty()) {
      argv.push_back("--text");
      argv.push_back(text);
    }
    if (port != 0) {
      argv.push_back("--port");
      argv.push_back(std::to_string(port));
    }
    process_ = std::make_unique<ChildProcess>(argv, std::vector<std::string>{});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fileExists(portFile()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    port_ = readFile(portFile());
    while (!port_.empty() && (port_.back() == '\n' || port_.back() == ' ')) port_.pop_back();
  }

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  std::string port_;
};

}  // namespace vorlin::test
