/*
 * Drives the app's update by hand: a helper builds a message, passes it to `main::update` with the
 * model and the effects, and the test then looks at what changed. Requests made by an update stay
 * in the effects until `drain` takes their answers out and feeds them back through the same
 * update. The platform callbacks share one `Services` instance, which `SetUp` resets before it
 * creates the app. `SetUp` binds no platform table, so a test that needs one calls `withServices`
 * first, and again after `restart`.
 */
#pragma once
// An application instance of the dictation app that is not running: its
// update is called directly, its effects take requests and deliver what
// they have ready when a test drains them, and its platform services are a
// table of the test's own: a credential store, host timers that never fire
// by themselves and a clipboard, all in `Services`.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "vorlin/app/loop.hpp"
#include "wrenly/glue/wrenly_glue.h"
#include "wrenly/main/app.hpp"
#include "wrenly/main/locations.hpp"

namespace wrenly::test {

struct Services {
  std::string secret;
  bool present = false;
  vorlin::ErrorName setError = vorlin::ErrorName::Success;
  int sets = 0;
  std::string clipboard;
  bool clipboardFails = false;
  int clipboardReads = 0;
  std::map<uint64_t, uint64_t> timers;  // host timer id -> interval in ns

  // The callbacks are plain static functions that ignore their context pointer, so they reach
  // their state through this one instance. It lives as long as the process, which is why it has to
  // be reset for each test.
  static Services& the() {
    static Services s;
    return s;
  }
  static vorlin::Result<std::span<const uint8_t>> getCredential(void*,
                                                                const vorlin::platform::types::CredentialKey& key,
                                                                std::span<uint8_t> buffer) noexcept {
    const Services& s = the();
    if (key.service != WRENLY_BUNDLE_ID || key.account != "device-token" || !s.present) {
      return vorlin::fail(vorlin::ErrorName::CredentialNotFound);
    }
    // A secret that does not fit is refused, never cut; one of exactly the buffer's size still
    // fits. The returned span looks into the caller's buffer, not into `secret`.
    if (s.secret.size() > buffer.size()) return vorlin::fail(vorlin::ErrorName::NoSpaceLeft);
    std::copy(s.secret.begin(), s.secret.end(), buffer.begin());
    return std::span<const uint8_t>(buffer.data(), s.secret.size());
  }
  static vorlin::Status setCredential(void*, const vorlin::platform::types::Credential& c) noexcept {
    Services& s = the();
    // Counted before the checks, so refused writes count too. A refusal leaves the stored secret
    // and `present` as they were.
    ++s.sets;
    if (s.setError != vorlin::ErrorName::Success) return vorlin::fail(s.setError);
    if (c.service != WRENLY_BUNDLE_ID || c.account != "device-token") {
      return vorlin::fail(vorlin::ErrorName::InvalidCredentialOptions);
    }
    s.secret.assign(reinterpret_cast<const char*>(c.secret.data()), c.secret.size());
    s.present = true;
    return {};
  }
  static vorlin::Status startTimer(void*, uint64_t id, uint64_t intervalNs, bool) noexcept {
    // Starting an id that is already present replaces its interval, so the map holds one entry for
    // an id. The last argument, a flag, is not recorded.
    the().timers[id] = intervalNs;
    return {};
  }
  static vorlin::Status cancelTimer(void*, uint64_t id) noexcept {
    the().timers.erase(id);
    return {};
  }
  static vorlin::Result<std::string_view> readClipboard(void*, std::span<char> buffer) noexcept {
    Services& s = the();
    ++s.clipboardReads;
    if (s.clipboardFails) return vorlin::fail(vorlin::ErrorName::UnsupportedService);
    // Unlike the credential, a long clipboard is cut to the buffer: 10 bytes read into a buffer of
    // 4 give the first 4 and still succeed.
    const size_t n = std::min(buffer.size(), s.clipboard.size());
    std::copy_n(s.clipboard.begin(), n, buffer.begin());
    return std::string_view(buffer.data(), n);
  }
  static vorlin::Status writeClipboard(void*, std::string_view text) noexcept {
    Services& s = the();
    if (s.clipboardFails) return vorlin::fail(vorlin::ErrorName::UnsupportedService);
    s.clipboard.assign(text);
    return {};
  }
  static vorlin::platform::types::PlatformServices table() {
    vorlin::platform::types::PlatformServices t;
    t.getCredential = &getCredential;
    t.setCredential = &setCredential;
    t.startTimer = &startTimer;
    t.cancelTimer = &cancelTimer;
    t.readClipboard = &readClipboard;
    t.writeClipboard = &writeClipboard;
    return t;
  }
};

class AppFixture : public ::testing::Test {
 protected:
  using UiApp = vorlin::runtime::ui_app::UiAppWithFeatures<main::Model, main::Msg>;

  void SetUp() override {
    Services::the() = {};
    UiApp::Options options;
    options.update = &main::update;
    app = UiApp::create(options);
    ASSERT_NE(app, nullptr);
    // Requests go to a closed port on this machine, never out.
    app->model.serviceBase.set("https://127.0.0.1:9");
    // 24 characters, the length `installIdFrom` gives.
    app->model.settings.installId.set("install0install0install0");
  }
  void TearDown() override {
    // The effects are a member of the app, so they are shut down before the app that holds them is
    // destroyed.
    app->effects.deinit();
    UiApp::destroy(app);
  }
  // Gives a new model and new effects, and also empties `Services`: a token, clipboard text or
  // timer that should outlast the restart must be put back afterwards.
  void restart() {
    TearDown();
    SetUp();
  }
  main::Model& m() { return app->model; }
  main::Fx& fx() { return app->effects; }
  Services& services() { return Services::the(); }
  void withServices(const vorlin::platform::types::PlatformServices& s) { fx().core().bindServices(&s); }
  // Writes the store directly, so `sets` does not move and counts only what came through
  // `setCredential`.
  void storeToken(const std::string& t) {
    services().secret = t;
    services().present = true;
  }
  bool live(uint64_t key) { return fx().keyOccupiedUntilDelivery(key); }
  bool timerArmed(uint64_t key) { return fx().findActiveTimerIndex(key).has_value(); }
  // A process exit or another result given to the update as if delivered.
  void answer(main::MsgTag tag, const std::string& body,
              vorlin::runtime::effects::ExitReason reason = vorlin::runtime::effects::ExitReason::exited,
              int32_t code = 0, const std::string& error = "") {
    // The message is given the fixture's own copies, which stay unchanged until the next `answer`,
    // rather than the caller's possibly temporary strings.
    kept = body;
    keptError = error;
    main::Msg msg = main::Msg::of(tag);
    msg.reason = static_cast<uint8_t>(reason);
    msg.exitCode = code;
    msg.bytes = kept;
    msg.errorBytes = keptError;
    main::update(m(), msg, fx());
  }
  // Sends the message whether or not a timer with this key is armed; `timerArmed` is the check for
  // that.
  void fireTimer(uint64_t key) {
    main::Msg msg = main::Msg::of(main::MsgTag::timer_fired);
    msg.timerKey = key;
    main::update(m(), msg, fx());
  }
  // Delivers what the effects have ready (refusals and clipboard results
  // come back at once).
  void drain() {
    auto bounds = fx().deliveryBounds();
    std::optional<main::Msg> msg;
    for (;;) {
      fx().takeMsgWithin(msg, bounds);
      if (!msg) break;
      // Each message is fully handled before the next is taken, so a later one meets the model its
      // predecessor left.
      main::update(m(), *msg, fx());
    }
  }
  void send(main::MsgTag tag, uint64_t index = 0) {
    main::Msg msg = main::Msg::of(tag);
    msg.index = index;
    main::update(m(), msg, fx());
  }
  void edit(main::MsgTag tag, std::string_view text) {
    main::Msg msg = main::Msg::of(tag);
    // Only the text is set; a test of a selection has to fill in the range fields itself.
    msg.edit.text = text;
    main::update(m(), msg, fx());
  }
  UiApp* app = nullptr;
  std::string kept, keptError;
};

}  // namespace wrenly::test
