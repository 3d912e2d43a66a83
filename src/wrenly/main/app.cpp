/*
 * Runs the dictation app's main loop logic: hooks turn keys, tray commands, file and timer results
 * and glue reports into Msg values, and update applies them one by one to the Model. A glue report
 * starts on a glue thread, passes through eventBridge and sinkPost to postPlatformEvent, goes into
 * a channel and comes back as a platform_event message, so the glue threads leave the Model alone.
 * boot opens that channel before it starts the glue, then starts reading the settings; the key is
 * bound and saving allowed once they have arrived. The window, pill and tray functions compute
 * what to show from the Model and change nothing in it.
 */
#include "wrenly/main/app.hpp"

#include <cstring>

#include "vorlin/root/bytes.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/utf8.hpp"
#include "wrenly/glue/wrenly_glue.h"
#include "wrenly/main/host_calls.hpp"
#include "wrenly/main/input_msgs.hpp"
#include "wrenly/main/main.markup.hpp"
#include "wrenly/main/pill.markup.hpp"

namespace wrenly::platform::backend {

// Where eventBridge hands its records. It is null until openPlatformChannel stores
// postPlatformEvent and null again after quit; reports that arrive while it is null are dropped.
std::atomic<SinkPost> sinkPost{nullptr};

// The callback given to wrenly_init, which the glue may call from its key tap or audio thread, so
// it touches nothing but the atomic sink and its own stack. It packs the report as two
// little-endian words: an input level (kind 3) of 500 becomes 03 00 00 00 F4 01 00 00.
// onPlatformEvent unpacks the same layout, so the two must change together.
void eventBridge(void* context, uint32_t kind, int32_t value) {
  if (kind < 1 || kind > 5) return;
  const SinkPost sink = sinkPost.load(std::memory_order_acquire);
  if (sink == nullptr) return;
  uint8_t bytes[main::kBackendEventBytes];
  vorlin::storeU32LE(bytes, kind);
  vorlin::storeU32LE(bytes + 4, static_cast<uint32_t>(value));
  sink(context, bytes, sizeof bytes);
}

}  // namespace wrenly::platform::backend

namespace wrenly::main {

namespace {

using vorlin::runtime::effects::ChannelEvent;
using vorlin::runtime::effects::ChannelEventKind;
using vorlin::runtime::effects::ChannelProducer;
using vorlin::runtime::effects::ExitReason;
using vorlin::runtime::effects::FileReason;
using vorlin::runtime::effects::FileResult;
using vorlin::runtime::effects::TimerResult;
namespace hk = core::hotkey;

// The app's channel, published once the boot opened it; glue threads read
// the pointer, the record itself never changes after it is published.
ChannelProducer gPlatformChannelRecord{};
// Stored with release after the record is filled and loaded with acquire, so a glue thread that
// sees the pointer also sees the whole record.
std::atomic<const ChannelProducer*> gPlatformChannel{nullptr};

// The glue's statuses 1..5 by their error names.
std::string_view glueErrorName(int32_t status) noexcept {
  // WRENLY_FAILED and numbers outside the list share the default. WRENLY_OK would read "Failed"
  // too, so callers ask for a name only once they know the call did not succeed.
  switch (status) {
    case WRENLY_UNSUPPORTED:
      return "Unsupported";
    case WRENLY_PERMISSION_DENIED:
      return "PermissionDenied";
    case WRENLY_BAD_STATE:
      return "BadState";
    case WRENLY_INVALID:
      return "Invalid";
    default:
      return "Failed";
  }
}

// The parts must not be views of `out`, which is cleared before they are appended.
template <size_t N>
void setJoined(Text<N>& out, std::string_view a, std::string_view b, std::string_view c = {}) {
  out.clear();
  out.append(a);
  out.append(b);
  out.append(c);
}

// Casts the glue's number straight to the enum, so PermissionState's values have to follow the
// glue's numbering (0 not determined, 1 granted, 2 denied). A number outside 0..3 counts as not
// decided.
PermissionState permissionFrom(int32_t answer) noexcept {
  return answer >= 0 && answer <= 3 ? static_cast<PermissionState>(answer) : PermissionState::notDecided;
}

// Applies a text field's edit to its buffer: the edit's text replaces its
// range (clamped to the text), or the whole text when it has none.
// The buffer stays valid UTF-8: an edit whose text is not is ignored, and
// the range's ends move back to character boundaries.
template <size_t N>
void applyEdit(Text<N>& buffer, const vorlin::runtime::CanvasWidgetEdit& edit) {
  if (!vorlin::utf8::isValid(edit.text)) return;
  const std::string_view old = buffer.view();
  // Without a range these bounds cover the whole text. With one, both ends are first moved to
  // character boundaries, and an end that then lies before the start is pulled up to it, so a
  // reversed range of 5 to 2 in ASCII text inserts at 5 and deletes nothing.
  size_t start = 0, end = old.size();
  if (edit.hasRange) {
    start = vorlin::utf8::boundaryAtOrBefore(old, edit.rangeStart);
    end = vorlin::utf8::boundaryAtOrBefore(old, edit.rangeEnd);
    if (end < start) end = start;
  }
  const std::string_view inserted = edit.text.substr(0, core::text::fitLength(edit.text, N));
  // `old` is a view of the buffer itself, so the new text is put together in a separate array
  // before set writes over the buffer. The array has room for a full old text and a full insertion
  // side by side.
  char joined[N * 2 + 8];
  vorlin::ByteWriter w(joined, sizeof joined);
  (void)w.write(old.substr(0, start));
  (void)w.write(inserted);
  (void)w.write(old.substr(end));
  buffer.set(std::string_view(joined, w.size()));
}

// Returns a part of the same characters, not a copy, so the result lives no longer than `s`. Text
// made of spaces and tabs alone gives an empty view.
std::string_view trimSpacesAndTabs(std::string_view s) noexcept {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

void showMainWindow(Fx& fx) { (void)fx.showWindow("main"); }

}  // namespace

// --- derived values ------------------------------------------------------------

bool Model::canAdvance() const noexcept {
  // Gates both step_next and finish_onboarding. The permissions step falls under the default, so
  // missing permissions do not hold the user up.
  switch (onboardingStep) {
    case OnboardingStep::connect:
      return hasToken;
    case OnboardingStep::key:
      return hk::isValid(settings.hotkey);
    default:
      return true;
  }
}

// Checked again by accept_key_capture before the candidate becomes the binding, so an accept that
// arrives after capture ended changes nothing.
bool Model::captureHasValidCandidate() const noexcept {
  return captureState == CaptureState::listening && captureHasCandidate && hk::isValid(captureCandidate);
}

std::string_view msgTagName(MsgTag tag) noexcept {
  static constexpr std::string_view kNames[] = {
#define WRENLY_MSG_NAME(name) #name,
      WRENLY_MSG_TAGS(WRENLY_MSG_NAME)
#undef WRENLY_MSG_NAME
  };
  // The names come from the tag list in its order, so a tag's number has to equal its place there.
  const auto i = static_cast<size_t>(tag);
  return i < kMsgTagCount ? kNames[i] : std::string_view("unknown");
}

// --- effect results as messages ----------------------------------------------------

Msg settingsLoadedMsg(const FileResult* r) {
  Msg m = Msg::of(MsgTag::settings_loaded);
  m.reason = static_cast<uint8_t>(r->reason);
  m.bytes = r->data;
  return m;
}

// Completes both kinds of write made under kFileSettingsWrite: a normal save and the ".bad" copy.
// The settings_saved handler tells them apart by badCopyPending.
Msg settingsSavedMsg(const FileResult* r) {
  Msg m = Msg::of(MsgTag::settings_saved);
  m.reason = static_cast<uint8_t>(r->reason);
  m.write = true;
  return m;
}

// Copies at most the size of m.event but keeps the record's full length, so that onPlatformEvent
// can refuse a record of the wrong size instead of reading a cut or partly filled one. A channel
// event of another kind than data is reported as closed.
Msg platformEventMsg(const ChannelEvent* e) {
  Msg m = Msg::of(MsgTag::platform_event);
  m.closed = e->kind != ChannelEventKind::data;
  m.eventLength = static_cast<uint32_t>(e->data.size() < UINT32_MAX ? e->data.size() : UINT32_MAX);
  for (size_t i = 0; i < sizeof m.event && i < e->data.size(); ++i) m.event[i] = static_cast<uint8_t>(e->data[i]);
  return m;
}

Msg timerFiredMsg(const TimerResult* r) {
  Msg m = Msg::of(MsgTag::timer_fired);
  m.timerKey = r->key;
  m.refused = r->refused;
  return m;
}

// --- hooks ------------------------------------------------------------------------

OptMsg onKey(const vorlin::runtime::CanvasWidgetKeyboardEvent& key) {
  const std::string_view name = key.key;
  if (name.size() != 6) return std::nullopt;
  constexpr std::string_view kEscape = "escape";
  for (size_t i = 0; i < 6; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kEscape[i]) return std::nullopt;
  }
  return Msg::of(MsgTag::cancel_session);
}

// These names are the ones statusItem puts on its menu entries; a renamed command has to change in
// both places or its entry does nothing.
OptMsg onCommand(std::string_view name) {
  if (name == "app.open") return Msg::of(MsgTag::open_window);
  if (name == "app.dictate") return Msg::of(MsgTag::toggle_session);
  if (name == "app.settings") return Msg::of(MsgTag::show_settings);
  if (name == "app.diagnostics") return Msg::of(MsgTag::show_diagnostics);
  if (name == "app.quit") return Msg::of(MsgTag::quit);
  return std::nullopt;
}

// Phases other than stop produce no message.
OptMsg onLifecycle(uint32_t phase) {
  if (phase != static_cast<uint32_t>(vorlin::runtime::LifecyclePhase::stop)) return std::nullopt;
  return Msg::of(MsgTag::stopping);
}

OptMsg onAppearance(const vorlin::runtime::ui_app::Appearance& a) {
  Msg m = Msg::of(MsgTag::appearance_changed);
  m.appearance[0] = a.dark;
  m.appearance[1] = a.reduceMotion;
  m.appearance[2] = a.increaseContrast;
  return m;
}

// Declares the pill while the session state is other than 0, so the window comes and goes with the
// session. The result is a view of `scratch`, which the caller has to keep alive while it uses the
// declaration.
std::span<const WindowDeclaration> windowsFn(const Model& m, std::span<WindowDeclaration> scratch) {
  if ((static_cast<uint8_t>(m.sessionState) & 7) == 0 || scratch.empty()) return {};
  WindowDeclaration& pill = scratch[0];
  pill = {};
  pill.label = "voice-pill";
  pill.canvasLabel = "pill-canvas";
  pill.title = "Wrenly Zudor";
  pill.width = 264;
  pill.height = 46;
  pill.x = 48;
  pill.y = 48;
  pill.resizable = false;
  pill.titlebarStyle = 3;
  pill.transparent = true;
  pill.alwaysOnTop = true;
  // The pill lets clicks through and does not activate when shown, so the application being
  // dictated into keeps the focus it needs to receive the paste.
  pill.clickThrough = true;
  pill.activateOnShow = false;
  return scratch.first(1);
}

// The pill's ground and ink: palette slots that keep their colours in
// every appearance.
PillModel pillModel(const Model& m) noexcept {
  // Indexed by the session state's number, so the order has to follow SessionState.
  static constexpr std::string_view kPhases[] = {"Ready", "Listening", "Transcribing", "Cleaning", "Inserted", "Error"};
  const uint8_t state = static_cast<uint8_t>(m.sessionState) & 7;
  PillModel p;
  p.isRecording = state == 1;
  p.isWorking = state == 2 || state == 3;
  p.isInserted = state == 4;
  p.isFailed = state == 5;
  // The ring's oldest sample is the one the next write replaces.
  const size_t oldest = m.waveformIndex % kWaveformLength;
  // Unrolls the ring from oldest to newest: in a ring of 8 with the index at 3, the slots come out
  // as 3..7 and then 0..2.
  for (size_t i = 0; i < kWaveformLength; ++i) p.waveform[i] = m.waveform[(oldest + i) % kWaveformLength];
  // 125000 ms gives 2 minutes here and 125 % 60 = 5 seconds below.
  p.elapsedMinutePart = m.elapsedMs / 60000;
  p.elapsedSecondPart = (m.elapsedMs / 1000) % 60;
  // The mask lets 6 and 7 through, which have no name; they get an empty label instead of a read
  // past the table.
  p.phaseLabel = state < std::size(kPhases) ? kPhases[state] : std::string_view{};
  p.errorText = m.errorText.view();
  return p;
}

vorlin::Status mainView(vorlin::ui::ElementNode<Msg>& out, vorlin::ui::Ui& builder, const Model& m) {
  out = MainMarkup::build(builder, m);
  return {};
}

// The window's name is ignored because windowsFn declares no window but the pill.
vorlin::Status windowView(vorlin::ui::ElementNode<Msg>& out, vorlin::ui::Ui& builder, const Model& m,
                          std::string_view) {
  out = PillMarkup::build(builder, pillModel(m));
  return {};
}

vorlin::runtime::ui_app::StatusItemDeclaration statusItem(const Model& m,
                                                          std::span<vorlin::platform::types::TrayMenuItem> scratch) {
  vorlin::runtime::ui_app::StatusItemDeclaration d;
  switch (m.sessionState) {
    case SessionState::idle:
      d.title = "WR";
      break;
    case SessionState::recording:
      d.title = "REC";
      break;
    case SessionState::inserted:
      d.title = "OK";
      break;
    case SessionState::failed:
      d.title = "!";
      break;
    // The states between recording and the outcome share one title.
    default:
      d.title = "...";
      break;
  }
  // An item's id is its place counted from 1; separators carry 0.
  struct Entry {
    std::string_view label, command;
    bool separator;
  };
  // The texts are string literals, so views of them stay good after this local array is gone.
  const Entry entries[] = {
      {"Open Wrenly Zudor", "app.open", false},
      {m.sessionState == SessionState::recording ? "Stop dictating" : "Dictate now", "app.dictate", false},
      {{}, {}, true},
      {"Settings", "app.settings", false},
      {"Diagnostics", "app.diagnostics", false},
      {{}, {}, true},
      {"Quit", "app.quit", false},
  };
  size_t n = 0;
  for (const Entry& e : entries) {
    // A scratch that is too small cuts the menu at its end, so Quit would be the first entry to
    // go.
    if (n == scratch.size()) break;
    scratch[n] = {};
    scratch[n].label = e.label;
    scratch[n].command = e.command;
    scratch[n].separator = e.separator;
    // Separators take up a place though their id is 0: Dictate is 2, Settings after the separator
    // is 4, and Quit is 7.
    scratch[n].itemId = e.separator ? 0 : static_cast<uint32_t>(n + 1);
    ++n;
  }
  d.items = scratch.first(n);
  return d;
}

// --- hold-to-talk key ---------------------------------------------------------------

void applyHotkey(Model& m, Fx& fx) {
  m.hotkeyErrorText.clear();
  m.hotkeyBound = false;
  const Hotkey k = m.settings.hotkey;
  if (!hk::isValid(k)) {
    setJoined(m.hotkeyErrorText, "Could not bind the hotkey (", "Invalid", ")");
    return;
  }
  const int32_t status = hostCall(
      fx, HostCall::hotkey, [&] { return wrenly_hotkey_register(k.code, static_cast<int32_t>(k.modifiers & 15)); });
  switch (status) {
    case WRENLY_OK:
      m.hotkeyBound = true;
      break;
    case WRENLY_UNSUPPORTED:
      m.hotkeyErrorText.set("This build has no platform backend; use the tray's Dictate item.");
      break;
    case WRENLY_PERMISSION_DENIED:
      m.hotkeyErrorText.set("Grant Accessibility / Input Monitoring, then press Retry");
      break;
    default:
      setJoined(m.hotkeyErrorText, "Could not bind the hotkey (", glueErrorName(status), ")");
      break;
  }
}

// A second start while listening returns early, so it does not throw away a candidate already
// pressed. After a failed start the state is unavailable rather than listening, so the user can
// try again.
void startKeyCapture(Model& m, Fx& fx) {
  if (m.captureState == CaptureState::listening) return;
  m.captureCandidate = {};
  m.captureHasCandidate = false;
  m.captureState = hostCall(fx, HostCall::key_capture_start, [] { return wrenly_keycapture_start(); }) == WRENLY_OK
                       ? CaptureState::listening
                       : CaptureState::unavailable;
}

// Can be called in any capture state: the glue is told to stop only if it was listening, and the
// model is reset either way. It also wipes the candidate, so a caller that wants to keep it must
// copy it first.
void stopCapture(Model& m, Fx& fx) {
  if (m.captureState == CaptureState::listening) {
    (void)hostCall(fx, HostCall::key_capture_stop, [] {
      // The glue's stop returns nothing, but the host call needs a status, so this one reports OK.
      wrenly_keycapture_stop();
      return int32_t{WRENLY_OK};
    });
  }
  m.captureState = CaptureState::off;
  m.captureCandidate = {};
  m.captureHasCandidate = false;
}

// --- permissions and onboarding ---------------------------------------------------------

void refreshPermissions(Model& m, Fx& fx) {
  m.accessibilityState =
      permissionFrom(hostCall(fx, HostCall::accessibility, [] { return wrenly_perm_accessibility(0); }));
  m.microphoneState = permissionFrom(hostCall(fx, HostCall::microphone, [] { return wrenly_perm_microphone(0); }));
}

// Words the states held in the model and does not ask the system, so it has to run after they were
// refreshed.
void notePermissions(Model& m) {
  m.permissionNote.clear();
  m.permissionNote.append("Checked just now - accessibility: ");
  m.permissionNote.append(Model::permissionLabel(m.accessibilityState));
  m.permissionNote.append(", microphone: ");
  m.permissionNote.append(Model::permissionLabel(m.microphoneState));
}

// The flag keeps a second arm from starting the timer again while it runs; entering one onboarding
// step after another leaves the running poll as it is.
void armPermissionPoll(Model& m, Fx& fx) {
  if (m.permissionPollArmed) return;
  fx.startTimer({kTimerPermissionPoll, kPermissionPollMs, timerFiredMsg, true});
  m.permissionPollArmed = true;
}

void disarmPermissionPoll(Model& m, Fx& fx) {
  if (!m.permissionPollArmed) return;
  m.permissionPollArmed = false;
  fx.cancelTimer(kTimerPermissionPoll);
}

// The connect step does not deal with permissions, so the poll stops there. The other steps read
// the permissions at once rather than wait for the first poll.
void onStepEntered(Model& m, Fx& fx) {
  if (m.onboardingStep == OnboardingStep::connect) {
    disarmPermissionPoll(m, fx);
    return;
  }
  refreshPermissions(m, fx);
  armPermissionPoll(m, fx);
}

// --- platform event channel ---------------------------------------------------------------

void postPlatformEvent(void*, const uint8_t* bytes, size_t length) noexcept {
  const ChannelProducer* channel = gPlatformChannel.load(std::memory_order_acquire);
  if (channel == nullptr) return;
  (void)vorlin::runtime::effects::postChannel(channel, std::string_view(reinterpret_cast<const char*>(bytes), length));
}

// Returns whether the glue may be started. In a replay with an open channel it returns true
// without storing a sink, so live glue reports do not mix with the journal's.
bool openPlatformChannel(Fx& fx) {
  const auto producer = fx.openChannel(kPlatformChannel, platformEventMsg);
  // A replay's channel is open with no producer: the journal delivers
  // what the glue reported.
  if (!producer) return fx.core().replaying() && fx.core().channelOpen(kPlatformChannel);
  // The order matters: first the record, then the pointer to it, and the sink last. A glue thread
  // that finds the sink set is then sure to find a channel to post to.
  gPlatformChannelRecord = *producer;
  gPlatformChannel.store(&gPlatformChannelRecord, std::memory_order_release);
  platform::backend::sinkPost.store(&postPlatformEvent, std::memory_order_release);
  return true;
}

// Runs in update, not on a glue thread, so it may change the model freely.
void onPlatformEvent(Model& m, const Msg& msg, Fx& fx) {
  if (msg.closed) {
    m.hotkeyErrorText.set("Platform event channel closed; restart Wrenly Zudor");
    return;
  }
  if (msg.eventLength != kBackendEventBytes) return;
  // The lowest byte holds the whole kind because eventBridge lets through 1..5 and the word is
  // little-endian.
  const uint32_t kind = msg.event[0];
  const auto value = static_cast<int32_t>(vorlin::loadU32LE(msg.event + 4));
  switch (kind) {
    case WRENLY_EVENT_KEY_DOWN:
      m.keyHeld = true;
      beginSession(m, fx);
      break;
    case WRENLY_EVENT_KEY_UP:
      m.keyHeld = false;
      endSession(m, fx);
      break;
    case WRENLY_EVENT_INPUT_LEVEL: {
      // A level can still be waiting in the channel when recording ends; dropping it leaves the
      // waveform and the peak as they were.
      if (m.sessionState != SessionState::recording) break;
      // The glue reports 0..1000: 250 becomes 0.25, and a value outside that range is held to 0 or
      // 1.
      float level = static_cast<float>(value) / 1000.0f;
      level = level < 0 ? 0 : level > 1 ? 1 : level;
      m.waveform[m.waveformIndex % kWaveformLength] = level;
      m.waveformIndex = (m.waveformIndex + 1) % kWaveformLength;
      // The index wraps round, so the count is kept apart and stops at the ring's length.
      if (m.waveformCount < kWaveformLength) ++m.waveformCount;
      if (level > m.peakLevel) m.peakLevel = level;
      break;
    }
    case WRENLY_EVENT_CAPTURE_STOPPED:
      // The glue ended the capture by itself, for instance at the length cap, so the session ends
      // as if the key had been released. The state check skips a stop that arrives after the
      // session left recording.
      if (m.sessionState == SessionState::recording) endSession(m, fx);
      break;
    case WRENLY_EVENT_KEY_CAPTURED: {
      if (m.captureState != CaptureState::listening) break;
      // Unpacks the key and its modifiers: 0x00080064 gives code 100, which is A, and modifiers 8,
      // which is Command.
      uint32_t code = static_cast<uint32_t>(value) & 0xFFFF;
      const uint32_t modifiers = (static_cast<uint32_t>(value) >> 16) & 0xF;
      if (!hk::isKnownKeyCode(code)) code = 0;
      // Code 0 counts as known in the key table, so it needs its own test. A modifier key may not
      // carry modifier bits: Right Command (213) with bits 8 is skipped. The candidate from an
      // earlier press stays in place.
      if (code == 0 || (hk::isModifierKey(code) && modifiers != 0)) break;
      m.captureCandidate = {code, modifiers};
      m.captureHasCandidate = true;
      break;
    }
    default:
      break;
  }
}

// --- settings file ------------------------------------------------------------------------

void saveSettings(Model& m, Fx& fx) {
  if (!m.settingsReady) return;
  if (m.settingsSaveInFlight) {
    // Remembers that something changed, not what: two changes made during a write lead to one more
    // write, which takes the settings as they are by then.
    m.settingsSaveAgain = true;
    return;
  }
  char buffer[4096];
  vorlin::ByteWriter w(buffer, sizeof buffer);
  if (!core::config::serialize(m.settings, w)) {
    m.statusText.set("Settings too large to serialise");
    return;
  }
  if (m.settingsWritesRefused) {
    // The file could not be read, so it cannot be kept either: it is left
    // as it is rather than written over.
    m.statusText.set("Could not write the settings file");
    return;
  }
  m.settingsSaveInFlight = true;
  fx.startFile(kFileSettingsWrite, true, m.settingsPath.view(), std::string_view(buffer, w.size()), settingsSavedMsg);
}

// A hand-edited file with a typo must not cost the user the key, the
// onboarding and the install id: its content is written whole to
// "<path>.bad" (through the settings write's key, so saves wait for it)
// before any save goes over the file.
void keepUnreadableCopy(Model& m, std::string_view content, Fx& fx) {
  const std::string_view path = m.settingsPath.view();
  // Room for a path of up to kPathBytes bytes and the suffix; a longer path would overrun it. The
  // path is passed on with its length, so no terminator is added.
  char bad[kPathBytes + kBadSettingsSuffix.size()];
  std::memcpy(bad, path.data(), path.size());
  std::memcpy(bad + path.size(), kBadSettingsSuffix.data(), kBadSettingsSuffix.size());
  // If this write fails, the flag makes the settings_saved handler refuse later saves, so the one
  // remaining copy of the user's text is not written over.
  m.badCopyPending = true;
  m.settingsSaveInFlight = true;
  fx.startFile(kFileSettingsWrite, true, std::string_view(bad, path.size() + kBadSettingsSuffix.size()), content,
               settingsSavedMsg);
}

// Second half of the start, run when the settings read has finished, whatever its result. The
// settings have to be in place before the page is chosen, the language draft filled and the key
// bound, since those steps read them.
void onConfigLoaded(Model& m, const Msg& msg, Fx& fx) {
  m.settingsReady = true;
  const auto reason = static_cast<FileReason>(msg.reason);
  if (reason == FileReason::not_found) {
    // First run: the defaults stay.
  } else if (reason != FileReason::success) {
    // The file may exist and be good though it could not be read, so this branch blocks saving; a
    // missing file leaves saving open.
    m.statusText.set("Could not read the settings file; using defaults");
    m.settingsWritesRefused = true;
  } else {
    const core::config::ReadResult r = core::config::parse(msg.bytes, m.jsonScratch);
    m.settings = r.settings;
    if (r.outcome == core::config::ReadOutcome::unreadable) {
      m.statusText.set("Settings file was unreadable; defaults restored");
      keepUnreadableCopy(m, msg.bytes, fx);
    }
  }
  if (m.settings.onboarded) {
    m.page = Page::settings;
  } else {
    m.page = Page::setup;
    m.onboardingStep = OnboardingStep::permissions;
  }
  m.languageDraft.set(m.settings.language.view());
  connectAtStart(m, fx);
  applyHotkey(m, fx);
  if (!m.settings.onboarded) armPermissionPoll(m, fx);
}

void applyTextSettings(Model& m, Fx& fx) {
  // The draft keeps its outer spaces and tabs; the trimmed text goes into the settings alone.
  m.settings.language.set(trimSpacesAndTabs(m.languageDraft.view()));
  m.statusText.set("Settings applied");
  saveSettings(m, fx);
}

// Changes launchAtLogin only after the glue has succeeded. On a failure the save that follows in
// handle writes the old value, so the settings keep matching the system.
void applyAutostart(Model& m, bool on, Fx& fx) {
  const std::string_view path = m.executablePath.view();
  if (path.empty() || path.size() > kPathBytes) {
    m.statusText.set("Executable path is unavailable; cannot register");
    return;
  }
  // The glue takes a C string and the path is a view with no promised terminator, hence the copy.
  // The length check above leaves room for the final zero.
  char pathZ[kPathBytes + 1];
  std::memcpy(pathZ, path.data(), path.size());
  pathZ[path.size()] = '\0';
  const int32_t status = hostCall(fx, HostCall::autostart, [&] { return wrenly_autostart_set(on ? 1 : 0, pathZ); });
  if (status == WRENLY_OK) {
    m.settings.launchAtLogin = on;
    m.statusText.set(on ? "Wrenly Zudor will start at login" : "Launch at login disabled");
    return;
  }
  setJoined(m.statusText, "Could not change launch at login (", glueErrorName(status), ")");
}

// --- boot and update --------------------------------------------------------------------------

void boot(Model& m, Fx& fx) {
  m.backendLabel.set(wrenly_backend_name());
  // The channel comes first because the glue may report as soon as it is started. If it does not
  // open, the glue is not initialised.
  if (openPlatformChannel(fx)) {
    const int32_t status =
        hostCall(fx, HostCall::init, [] { return wrenly_init(&platform::backend::eventBridge, nullptr); });
    if (status != WRENLY_OK) setJoined(m.hotkeyErrorText, "Platform backend unavailable (", glueErrorName(status), ")");
  }
  refreshPermissions(m, fx);
  // The key is bound once the settings have arrived.
  fx.startFile(kFileSettingsRead, false, m.settingsPath.view(), {}, settingsLoadedMsg);
}

namespace {

// Removes entry `index` of a list and syncs it; an index past the list
// changes nothing.
template <class List>
void removeEntry(Model& m, List& list, uint64_t index, void (*sync)(Model&, Fx&), Fx& fx) {
  if (index >= list.size()) return;
  list.removeAt(static_cast<size_t>(index));
  sync(m, fx);
}

// Applies one message. A case that finds its precondition missing, such as an index past a list,
// breaks out and leaves the model as it was.
void handle(Model& m, const Msg& msg, Fx& fx) {
  switch (msg.tag) {
    case MsgTag::settings_loaded:
      onConfigLoaded(m, msg, fx);
      break;
    case MsgTag::settings_saved:
      // Cleared before the repeated save below, which would otherwise see a write in flight and
      // just queue itself again.
      m.settingsSaveInFlight = false;
      if (static_cast<FileReason>(msg.reason) != FileReason::success) {
        m.statusText.set("Could not write the settings file");
        // Without its copy the unreadable file stays as it is.
        if (m.badCopyPending) m.settingsWritesRefused = true;
      }
      // Cleared whatever the result, so a later failed save is not taken for a failed copy and
      // does not block saving for good.
      m.badCopyPending = false;
      if (m.settingsSaveAgain) {
        // Reset before the save, or each finished write would start another one without end.
        m.settingsSaveAgain = false;
        saveSettings(m, fx);
      }
      break;
    case MsgTag::platform_event:
      onPlatformEvent(m, msg, fx);
      break;
    case MsgTag::start_session:
      beginSession(m, fx);
      break;
    case MsgTag::stop_session:
      endSession(m, fx);
      break;
    case MsgTag::toggle_session:
      if (m.sessionState == SessionState::recording) {
        endSession(m, fx);
      } else {
        beginSession(m, fx);
      }
      break;
    case MsgTag::cancel_session:
      cancelSession(m, fx);
      break;
    case MsgTag::dictate_finished:
      onDictateExit(m, msg, fx);
      break;
    case MsgTag::clipboard_done:
      onClipboardResult(m, msg, fx);
      break;
    case MsgTag::timer_fired:
      onTimer(m, msg, fx);
      break;
    case MsgTag::open_window:
      m.windowShown = true;
      showMainWindow(fx);
      break;
    case MsgTag::window_hidden:
      // With the window hidden nobody sees the permission states, so the poll stops.
      m.windowShown = false;
      disarmPermissionPoll(m, fx);
      break;
    case MsgTag::quit:
      // The order matters: wrenly_shutdown may still call the callback on this thread, so the sink
      // is taken away only after it returns, and the app quits last.
      giveClipboardBackBeforeExit(m, fx);
      (void)hostCall(fx, HostCall::shutdown, [] { return wrenly_shutdown(); });
      (void)platform::backend::sinkPost.exchange(nullptr, std::memory_order_acq_rel);
      (void)fx.quitApp();
      break;
    case MsgTag::show_settings:
      m.page = Page::settings;
      m.windowShown = true;
      // Fills the field from the settings again, so an edit that was not applied is dropped.
      m.languageDraft.set(m.settings.language.view());
      disarmPermissionPoll(m, fx);
      showMainWindow(fx);
      break;
    case MsgTag::show_diagnostics:
      m.page = Page::diagnostics;
      m.windowShown = true;
      refreshPermissions(m, fx);
      armPermissionPoll(m, fx);
      showMainWindow(fx);
      break;
    case MsgTag::show_onboarding:
      m.page = Page::setup;
      m.windowShown = true;
      m.onboardingStep = OnboardingStep::permissions;
      m.languageDraft.set(m.settings.language.view());
      onStepEntered(m, fx);
      break;
    case MsgTag::step_next:
      if (!m.canAdvance()) break;
      // Leaving a step ends a running key capture, or the glue would go on taking the keyboard for
      // a page no longer shown.
      stopCapture(m, fx);
      if (m.onboardingStep != OnboardingStep::connect) {
        // Relies on the steps being numbered in a row with connect as the last; the test above
        // keeps the sum from running past it.
        m.onboardingStep = static_cast<OnboardingStep>(static_cast<uint8_t>(m.onboardingStep) + 1);
      }
      onStepEntered(m, fx);
      break;
    case MsgTag::step_back:
      stopCapture(m, fx);
      if (m.onboardingStep != OnboardingStep::permissions) {
        m.onboardingStep = static_cast<OnboardingStep>(static_cast<uint8_t>(m.onboardingStep) - 1);
      }
      onStepEntered(m, fx);
      break;
    case MsgTag::finish_onboarding:
      if (!m.canAdvance()) break;
      stopCapture(m, fx);
      m.settings.onboarded = true;
      m.page = Page::settings;
      disarmPermissionPoll(m, fx);
      saveSettings(m, fx);
      break;
    case MsgTag::choose_hotkey:
      // The index comes with the message, so it is checked before the table is read.
      if (msg.index >= hk::kPresets.size()) break;
      stopCapture(m, fx);
      m.settings.hotkey = hk::kPresets[msg.index].key;
      applyHotkey(m, fx);
      saveSettings(m, fx);
      break;
    case MsgTag::start_key_capture:
      startKeyCapture(m, fx);
      break;
    case MsgTag::cancel_key_capture:
      stopCapture(m, fx);
      break;
    case MsgTag::accept_key_capture: {
      if (!m.captureHasValidCandidate()) break;
      // Copied out first because stopCapture wipes the candidate. Capture also has to be off
      // before the new key is bound.
      const Hotkey candidate = m.captureCandidate;
      stopCapture(m, fx);
      m.settings.hotkey = candidate;
      applyHotkey(m, fx);
      saveSettings(m, fx);
      break;
    }
    case MsgTag::toggle_cleanup:
      m.settings.cleanupEnabled = !m.settings.cleanupEnabled;
      saveSettings(m, fx);
      break;
    case MsgTag::toggle_restore_clipboard:
      m.settings.restoreClipboard = !m.settings.restoreClipboard;
      saveSettings(m, fx);
      break;
    case MsgTag::toggle_keep_audio:
      m.settings.keepAudio = !m.settings.keepAudio;
      saveSettings(m, fx);
      break;
    case MsgTag::toggle_launch_at_login:
      applyAutostart(m, !m.settings.launchAtLogin, fx);
      saveSettings(m, fx);
      break;
    case MsgTag::toggle_keep_history:
      // Runs before the flag flips, so it is switching history off that clears the transcript.
      if (m.settings.keepHistory) m.transcriptText.clear();
      m.settings.keepHistory = !m.settings.keepHistory;
      saveSettings(m, fx);
      break;
    case MsgTag::lengthen_recording: {
      uint32_t& s = m.settings.maxRecordingSeconds;
      // One step is 15 seconds up to 300: 290 is first held to 285 and gives 300. An unset length
      // of 0 steps as if it were 90, so it becomes 105.
      s = s == 0 ? 105 : (s < 285 ? s : 285) + 15;
      saveSettings(m, fx);
      break;
    }
    case MsgTag::shorten_recording: {
      uint32_t& s = m.settings.maxRecordingSeconds;
      // The same step down to a floor of 15: 20 is raised to 30 and gives 15, 0 becomes 75, and an
      // oversized 400 is held to 300 and gives 285.
      s = s == 0 ? 75 : (s < 30 ? 30 : s > 300 ? 300 : s) - 15;
      saveSettings(m, fx);
      break;
    }
    case MsgTag::edit_language:
      applyEdit(m.languageDraft, msg.edit);
      break;
    case MsgTag::apply_text_settings:
      applyTextSettings(m, fx);
      break;
    case MsgTag::refresh_account:
      startAccountRefresh(m, fx);
      break;
    case MsgTag::device_registered:
      onDeviceRegistered(m, msg, fx);
      break;
    case MsgTag::account_answered:
      onAccountAnswered(m, msg, fx);
      break;
    case MsgTag::show_vocabulary:
      m.page = Page::vocabulary;
      m.windowShown = true;
      disarmPermissionPoll(m, fx);
      showMainWindow(fx);
      break;
    case MsgTag::edit_term:
      applyEdit(m.termDraft, msg.edit);
      break;
    case MsgTag::edit_sounds_like:
      applyEdit(m.soundsLikeDraft, msg.edit);
      break;
    case MsgTag::edit_trigger:
      applyEdit(m.triggerDraft, msg.edit);
      break;
    case MsgTag::edit_expansion:
      applyEdit(m.expansionDraft, msg.edit);
      break;
    case MsgTag::add_term:
      addTerm(m, fx);
      break;
    case MsgTag::add_snippet:
      addSnippet(m, fx);
      break;
    case MsgTag::pin_last_app:
      pinLastApp(m, fx);
      break;
    case MsgTag::remove_term:
      removeEntry(m, m.terms, msg.index, syncDictionary, fx);
      break;
    case MsgTag::remove_snippet:
      removeEntry(m, m.snippets, msg.index, syncSnippets, fx);
      break;
    case MsgTag::remove_profile:
      removeEntry(m, m.profiles, msg.index, syncProfiles, fx);
      break;
    case MsgTag::cycle_profile_style:
      if (msg.index >= m.profiles.size()) break;
      m.profiles[static_cast<size_t>(msg.index)].style =
          core::vocabulary::nextStyle(m.profiles[static_cast<size_t>(msg.index)].style);
      syncProfiles(m, fx);
      break;
    case MsgTag::sync_answered:
      onSyncAnswered(m, msg);
      break;
    case MsgTag::request_accessibility:
      m.accessibilityState =
          permissionFrom(hostCall(fx, HostCall::accessibility, [] { return wrenly_perm_accessibility(1); }));
      // The key may have failed to bind for lack of this permission, so it is tried again once
      // granted; a key already bound is left alone.
      if (m.accessibilityOk() && !m.hotkeyBound) applyHotkey(m, fx);
      notePermissions(m);
      break;
    case MsgTag::request_microphone:
      m.microphoneState = permissionFrom(hostCall(fx, HostCall::microphone, [] { return wrenly_perm_microphone(1); }));
      notePermissions(m);
      break;
    case MsgTag::refresh_permissions:
      refreshPermissions(m, fx);
      if (m.accessibilityOk() && !m.hotkeyBound) applyHotkey(m, fx);
      notePermissions(m);
      break;
    case MsgTag::retry_hotkey:
      applyHotkey(m, fx);
      break;
    case MsgTag::clear_transcript:
      m.transcriptText.clear();
      // The text kept for insertion goes with the transcript, as does the cleanup note.
      m.insertText.clear();
      m.cleanupNoteText.clear();
      m.statusText.set("Transcript cleared");
      break;
    case MsgTag::appearance_changed:
      m.dark = (msg.appearance[0] & 1) != 0;
      m.reduceMotion = (msg.appearance[1] & 1) != 0;
      m.increaseContrast = (msg.appearance[2] & 1) != 0;
      break;
    case MsgTag::stopping:
      // A stop that did not come through the quit message gives the clipboard back as well.
      giveClipboardBackBeforeExit(m, fx);
      break;
  }
}

}  // namespace

void update(Model& m, const Msg& msg, Fx& fx) {
  handle(m, msg, fx);
  // Runs after every message, also when its case broke out early.
  reportChanges(m);
}

}  // namespace wrenly::main
