#pragma once
// The stand-in online service (tests/service/service.py) as a child process
// of a test: HTTPS on a loopback port with a certificate made at its start,
// every request it answered written to requests.jsonl.
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/test_support.hpp"

namespace vorlin::test {

class StandInService {
 public:
  explicit StandInService(const std::string& mode = "normal", const std::string& text = "") {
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
    process_ = std::make_unique<ChildProcess>(argv, std::vector<std::string>{});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fileExists(dir_.file("port")) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    port_ = readFile(dir_.file("port"));
    while (!port_.empty() && (port_.back() == '\n' || port_.back() == ' ')) port_.pop_back();
  }
  ~StandInService() { stop(); }
  StandInService(const StandInService&) = delete;
  StandInService& operator=(const StandInService&) = delete;

  [[nodiscard]] bool ready() const { return !port_.empty(); }
  [[nodiscard]] std::string url() const { return "https://127.0.0.1:" + port_; }
  [[nodiscard]] std::string certificate() const { return dir_.file("cert.pem"); }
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
  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  std::string port_;
};

}  // namespace vorlin::test
