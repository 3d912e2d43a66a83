#pragma once
// The dictation app's hooks and handlers: the update with its table of
// messages, the boot hook, the key, command and appearance hooks, the
// settings file's reader and writer steps, the hold-to-talk key, the
// permission states and onboarding steps, and the platform event channel
// that carries the glue's reports to the main thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/app/loop.hpp"
#include "vorlin/effects/channel.hpp"
#include "vorlin/effects/handle.hpp"
#include "wrenly/main/model.hpp"
#include "wrenly/main/tokens.hpp"

namespace wrenly::main {

using Fx = vorlin::runtime::effects::Effects<Msg>;
using OptMsg = std::optional<Msg>;

// --- hooks of the application loop
void update(Model& m, const Msg& msg, Fx& fx);
void boot(Model& m, Fx& fx);
// Escape (exactly six bytes, any ASCII case) cancels the session.
[[nodiscard]] OptMsg onKey(const vorlin::runtime::CanvasWidgetKeyboardEvent& key);
// "app.open", "app.dictate", "app.settings", "app.diagnostics", "app.quit".
[[nodiscard]] OptMsg onCommand(std::string_view name);
[[nodiscard]] OptMsg onAppearance(const vorlin::runtime::ui_app::Appearance& a);
// The stop phase (the app ends: SIGTERM, its own quit, the system's) is
// `stopping`, delivered while the effects still run; other phases are none.
[[nodiscard]] OptMsg onLifecycle(uint32_t phase);
// While a session is not idle: the voice pill, one floating, click-through,
// chromeless window; else no window.
using WindowDeclaration = vorlin::runtime::ui_app::WindowDeclarationOf<Msg>;
[[nodiscard]] std::span<const WindowDeclaration> windowsFn(const Model& m, std::span<WindowDeclaration> scratch);
// The main window's view (main.markup): the header and the current screen.
[[nodiscard]] vorlin::Status mainView(vorlin::ui::ElementNode<Msg>& out, vorlin::ui::Ui& builder, const Model& m);
// What the voice pill reads of the model: the session's state as flags,
// the level ring oldest first, the take's clock and the phase's name.
struct PillModel {
  bool isRecording = false;
  bool isWorking = false;  // transcribing or cleaning
  bool isInserted = false;
  bool isFailed = false;
  float waveform[kWaveformLength]{};
  int64_t elapsedMinutePart = 0;
  int64_t elapsedSecondPart = 0;
  std::string_view phaseLabel{};
  std::string_view errorText{};
};
[[nodiscard]] PillModel pillModel(const Model& m) noexcept;
// The tree of every declared window: the voice pill (pill.markup).
[[nodiscard]] vorlin::Status windowView(vorlin::ui::ElementNode<Msg>& out, vorlin::ui::Ui& builder, const Model& m,
                                        std::string_view label);
// The status item's title by session state and its menu: seven items, the
// five commands with two separators.
[[nodiscard]] vorlin::runtime::ui_app::StatusItemDeclaration statusItem(
    const Model& m, std::span<vorlin::platform::types::TrayMenuItem> scratch);

// --- settings file
void saveSettings(Model& m, Fx& fx);
void onConfigLoaded(Model& m, const Msg& msg, Fx& fx);
void applyTextSettings(Model& m, Fx& fx);
void applyAutostart(Model& m, bool on, Fx& fx);
// Where an unreadable settings file is kept before it is first written
// over: the settings path + ".bad".
inline constexpr std::string_view kBadSettingsSuffix = ".bad";

// --- hold-to-talk key
void applyHotkey(Model& m, Fx& fx);
void startKeyCapture(Model& m, Fx& fx);
// Ends a key capture: the glue stops listening when it was, the candidate
// is forgotten.
void stopCapture(Model& m, Fx& fx);

// --- permissions and onboarding
void refreshPermissions(Model& m, Fx& fx);
void notePermissions(Model& m);
void onStepEntered(Model& m, Fx& fx);
void armPermissionPoll(Model& m, Fx& fx);
void disarmPermissionPoll(Model& m, Fx& fx);

// --- the dictation session
// A take shorter than this is refused.
inline constexpr uint32_t kShortestTakeMs = 350;
inline constexpr uint64_t kRecordingTickMs = 200, kRestoreDelayMs = 400, kDismissDelayMs = 1600;
void beginSession(Model& m, Fx& fx);
void endSession(Model& m, Fx& fx);
void onDictateExit(Model& m, const Msg& msg, Fx& fx);
void beginInsert(Model& m, Fx& fx);
void onClipboardResult(Model& m, const Msg& msg, Fx& fx);
void onTimer(Model& m, const Msg& msg, Fx& fx);
// Ends the session with `text` in both texts; the pill goes after 1600 ms.
void failSession(Model& m, std::string_view text, Fx& fx);
void cancelSession(Model& m, Fx& fx);
// The app is ending: when the text went onto the clipboard over a kept copy
// that is not back yet, the copy is written back now, as no timer will.
void giveClipboardBackBeforeExit(Model& m, Fx& fx);
// The seconds the glue may record: 90 for 0, else at most 300.
[[nodiscard]] int32_t recordingSeconds(uint32_t setting) noexcept;
// "Hold <key> anywhere to dictate." written into `buffer`, or the fixed
// "Hold your key anywhere to dictate." when it does not fit.
[[nodiscard]] std::string_view dictationHint(const Hotkey& key, std::span<char> buffer) noexcept;

// --- requests
// Starts one request to the service: the configuration goes to curl's
// standard input, the whole answer (up to 256 KiB) comes back with the exit
// as `msg`; `journalMask` rewrites the journal's copy of an answer that
// carries a secret.
void runCurl(Fx& fx, uint64_t key, std::string_view config, Fx::ExitMsg msg,
             void (*journalMask)(std::span<char>) noexcept = nullptr);

// --- device connection
// The credential item holding the device token.
inline constexpr std::string_view kTokenAccount = "device-token";
// After the settings were applied: an account check when a token is
// stored, else a registration.
void connectAtStart(Model& m, Fx& fx);
void startRegistration(Model& m, Fx& fx);
// A new registration for a user's action while the machine has no token (a
// hold, Refresh): unless one is live, or the last one failed less than
// kRegistrationPauseMs ago, so that a failing service is not flooded.
inline constexpr int64_t kRegistrationPauseMs = 1000;
void retryRegistration(Model& m, Fx& fx);
void startAccountRefresh(Model& m, Fx& fx);
void onDeviceRegistered(Model& m, const Msg& msg, Fx& fx);
void onAccountAnswered(Model& m, const Msg& msg, Fx& fx);
// The stored device token, read into `buffer`; none without a credential
// store, without an item, or when the item is not a token the app sends.
[[nodiscard]] std::optional<std::string_view> readDeviceToken(
    Fx& fx, std::span<uint8_t, core::service::kTokenBytes> buffer) noexcept;
// Where requests go, from WRENLY_SERVICE_URL and WRENLY_SERVICE_MAX_TIME
// (each as set, also an empty value; the time limit applies to the built-in
// address too). Answers why a value that is set cannot be taken, for the
// "error: " line of a start that is refused; empty when both were taken.
[[nodiscard]] std::string_view chooseEndpoint(Model& m, std::optional<std::string_view> url,
                                              std::optional<std::string_view> maxSeconds) noexcept;

// Clears, when it goes out of scope, a buffer that held the device token:
// the token lives in the credential store, not in leftover memory.
struct WipeOnExit {
  void* bytes;
  size_t length;
  ~WipeOnExit() { explicit_bzero(bytes, length); }
};

// --- vocabulary lists and their sync
void addTerm(Model& m, Fx& fx);
void addSnippet(Model& m, Fx& fx);
void pinLastApp(Model& m, Fx& fx);
void syncDictionary(Model& m, Fx& fx);
void syncSnippets(Model& m, Fx& fx);
void syncProfiles(Model& m, Fx& fx);
void onSyncAnswered(Model& m, const Msg& msg);

// --- status lines
// One JSON line on standard output whenever the connection's state or note,
// the vocabulary note, or the session's state or texts changed since the
// last line: what the window shows, for a person (or a test) watching the
// process.
void reportChanges(Model& m);
// The lines themselves, written into `out` (room for both lines with notes
// of control bytes, each escaped to six); empty when nothing changed.
inline constexpr size_t kStatusLinesBytes = 8192;
[[nodiscard]] std::string_view statusLines(Model& m, std::span<char, kStatusLinesBytes> out);

// --- platform event channel
// A glue report: kind u32 at offset 0, value i32 at offset 4, little-endian.
inline constexpr size_t kBackendEventBytes = 8;
void onPlatformEvent(Model& m, const Msg& msg, Fx& fx);
// Opens the channel (key 8), publishes it for the producer and sets the
// sink; false when it did not open (the effects then deliver one closed
// result).
bool openPlatformChannel(Fx& fx);
// The producer the sink holds: copies the report into the channel's ring
// (no allocation; only the channel's spin lock and a host wake).
void postPlatformEvent(void* context, const uint8_t* bytes, size_t length) noexcept;

// --- effect results as messages
[[nodiscard]] Msg settingsLoadedMsg(const vorlin::runtime::effects::FileResult* r);
[[nodiscard]] Msg settingsSavedMsg(const vorlin::runtime::effects::FileResult* r);
[[nodiscard]] Msg platformEventMsg(const vorlin::runtime::effects::ChannelEvent* e);
[[nodiscard]] Msg timerFiredMsg(const vorlin::runtime::effects::TimerResult* r);
[[nodiscard]] Msg deviceRegisteredMsg(const vorlin::runtime::effects::ExitResult* r);
[[nodiscard]] Msg accountAnsweredMsg(const vorlin::runtime::effects::ExitResult* r);
[[nodiscard]] Msg syncAnsweredMsg(const vorlin::runtime::effects::ExitResult* r);
[[nodiscard]] Msg dictateFinishedMsg(const vorlin::runtime::effects::ExitResult* r);
[[nodiscard]] Msg clipboardDoneMsg(const vorlin::runtime::effects::ClipboardResult* r);

}  // namespace wrenly::main

namespace wrenly::platform::backend {

using SinkPost = void (*)(void* context, const uint8_t* bytes, size_t length) noexcept;
// The producer reports go to, or null; read on glue threads, written on the
// main thread.
extern std::atomic<SinkPost> sinkPost;
// The glue's callback: reports of kinds 1..5 go to the sink as 8 bytes.
void eventBridge(void* context, uint32_t kind, int32_t value);

}  // namespace wrenly::platform::backend
