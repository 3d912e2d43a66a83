#pragma once
// The glue's tests: a fresh stand-in session for each test, the glue
// initialised with a callback that logs every report, and waits for the
// tap thread and the stream.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "standin/accessibility.hpp"
#include "standin/audio_input.hpp"
#include "standin/pasteboard.hpp"
#include "standin/session_events.hpp"
#include "support/test_support.hpp"
#include "wrenly/glue/wrenly_glue.h"

namespace vorlin::test::glue {

namespace se = vorlin::standin::session_events;
namespace ax = vorlin::standin::accessibility;
namespace mic = vorlin::standin::audio_input;

struct Report {
  uint32_t kind;
  int32_t value;
  bool operator==(const Report&) const = default;
};

class ReportLog {
 public:
  static void callback(void* context, uint32_t kind, int32_t value) {
    auto* log = static_cast<ReportLog*>(context);
    std::lock_guard lock(log->mutex_);
    log->reports_.push_back({kind, value});
  }
  std::vector<Report> take() {
    std::lock_guard lock(mutex_);
    std::vector<Report> out;
    out.swap(reports_);
    return out;
  }
  std::vector<Report> of(uint32_t kind) {
    std::lock_guard lock(mutex_);
    std::vector<Report> out;
    for (const Report& r : reports_) {
      if (r.kind == kind) out.push_back(r);
    }
    return out;
  }
  // Waits until a report of `kind` arrived (the tap and audio threads
  // report on their own time).
  bool waitFor(uint32_t kind) {
    return waitUntil([&] { return !of(kind).empty(); });
  }

 private:
  std::mutex mutex_;
  std::vector<Report> reports_;
};

inline void resetSession() {
  se::resetRecords();
  ax::reset();
  mic::reset();
}

inline bool waitLiveTap() {
  return waitUntil([] { return se::liveTapCount() > 0; });
}

// Whether the focused application received the event numbered `sequence`.
inline bool reachedApp(uint64_t sequence) {
  const size_t n = se::deliveredCount();
  const size_t first = n > se::kDeliveredCapacity ? n - se::kDeliveredCapacity : 0;
  for (size_t i = first; i < n; ++i) {
    const auto e = se::delivered(i);
    if (e && e->sequence == sequence) return true;
  }
  return false;
}

// A key event from the keyboard, waited for through the tap; answers whether
// it reached the focused application.
enum class KeyAction { press, repeat, release };
inline bool key(KeyAction action, uint16_t vk) {
  const uint64_t seq = action == KeyAction::press    ? se::pressKey(vk)
                       : action == KeyAction::repeat ? se::repeatKey(vk)
                                                     : se::releaseKey(vk);
  EXPECT_TRUE(se::waitProcessed(seq)) << "event " << seq << " never processed";
  return reachedApp(seq);
}

// The glue initialised on a fresh, trusted session; shut down afterwards.
class GlueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSession();
    ax::setTrusted(true);
    ASSERT_EQ(wrenly_init(&ReportLog::callback, &log), WRENLY_OK);
  }
  void TearDown() override {
    (void)wrenly_shutdown();
    resetSession();
  }
  // Registers and waits until the tap watches the session.
  void bind(uint32_t code, int32_t modifiers) {
    ASSERT_EQ(wrenly_hotkey_register(code, modifiers), WRENLY_OK);
    ASSERT_TRUE(waitLiveTap());
  }

  ReportLog log;
};

}  // namespace vorlin::test::glue
