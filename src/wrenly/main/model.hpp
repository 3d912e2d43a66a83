#pragma once
// The dictation app's state and messages: all of its state is one record,
// `Model`, living inside the application instance; everything that happens
// reaches it as one `Msg`, which `update` turns into model changes and
// effects.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/effects/types.hpp"
#include "vorlin/root/clock.hpp"
#include "vorlin/runtime/events.hpp"
#include "wrenly/core/config.hpp"
#include "wrenly/core/hotkey.hpp"
#include "wrenly/core/service.hpp"
#include "wrenly/core/text.hpp"
#include "wrenly/core/vocabulary.hpp"

namespace vorlin::ui {
class Ui;
}  // namespace vorlin::ui

namespace vorlin::runtime::ui_app {
class CaptureArena;
enum class CaptureOutcome : uint8_t;
}  // namespace vorlin::runtime::ui_app

namespace wrenly::main {

using core::hotkey::Hotkey;
template <size_t N>
using Text = core::text::Text<N>;

enum class SessionState : uint8_t { idle = 0, recording = 1, transcribing = 2, cleaning = 3, inserted = 4, failed = 5 };
// 0 not decided, 1 granted, 2 denied, 3 not required.
enum class PermissionState : uint8_t { notDecided = 0, granted = 1, denied = 2, notRequired = 3 };
enum class OnboardingStep : uint8_t { permissions = 0, key = 1, connect = 2 };
enum class Page : uint8_t { vocabulary = 0, setup = 1, settings = 2, diagnostics = 3 };
// The device requests: busy while a registration or an account-status
// request is live, failed when the last attempt failed (the account note
// says why).
enum class AccountState : uint8_t { idle = 0, busy = 1, failed = 3 };
// 0 off, 1 listening for a key, 2 key capture unavailable.
enum class CaptureState : uint8_t { off = 0, listening = 1, unavailable = 2 };

inline constexpr size_t kWaveformLength = 44;
inline constexpr size_t kJsonScratchBytes = 786432;
inline constexpr size_t kPathBytes = 512;

// Effect keys.
inline constexpr uint64_t kFileSettingsRead = 1, kFileSettingsWrite = 2;
inline constexpr uint64_t kSpawnDictation = 3, kSpawnRegistration = 10, kSpawnAccount = 11, kSpawnSync = 12;
inline constexpr uint64_t kClipboardRead = 5, kClipboardWrite = 6, kClipboardRestore = 7;
inline constexpr uint64_t kPlatformChannel = 8;
// Timer keys: recording tick (200 ms), clipboard restore (400 ms), pill
// dismissal (1600 ms), permission poll (1500 ms, repeating).
inline constexpr uint64_t kTimerRecordingTick = 1, kTimerClipboardRestore = 2, kTimerPillDismiss = 3,
                          kTimerPermissionPoll = 4;
inline constexpr uint64_t kPermissionPollMs = 1500;

struct Model {
  // --- settings (persisted in the settings file)
  core::config::Settings settings{};
  // --- settings file
  bool settingsReady = false;  // the read has answered once; nothing is written before
  bool settingsSaveInFlight = false;
  bool settingsSaveAgain = false;
  // The read met content it could not take: a copy of it is being written
  // to "<path>.bad", and no save goes over the file before that succeeded.
  bool badCopyPending = false;
  // The file could not be read at all (nor copied): no save goes over it in
  // this run.
  bool settingsWritesRefused = false;
  Text<8> languageDraft{};  // the "Language code" field's buffer

  // --- locations (worked out at start)
  Text<kPathBytes> executablePath{};
  Text<kPathBytes> recordingPath{};
  Text<kPathBytes> settingsPath{};

  // --- session
  SessionState sessionState = SessionState::idle;
  uint8_t insertPhase = 0;
  bool keyHeld = false;
  int64_t sessionStartedMs = 0;
  uint32_t elapsedMs = 0;
  uint32_t takeMs = 0;
  float peakLevel = 0;
  float waveform[kWaveformLength]{};
  uint64_t waveformIndex = 0;
  uint64_t waveformCount = 0;
  Text<8192> transcriptText{};
  Text<8192> insertText{};
  Text<16384> keptClipboard{};
  bool keptClipboardWhole = false;
  Text<48> lastAppName{};
  Text<120> cleanupNoteText{};

  // --- messages to the user
  Text<200> statusText{};
  Text<320> errorText{};
  Text<200> hotkeyErrorText{};

  // --- hotkey
  bool hotkeyBound = false;
  CaptureState captureState = CaptureState::off;
  Hotkey captureCandidate{};
  bool captureHasCandidate = false;

  // --- platform
  Text<24> backendLabel{};
  bool dark = false;
  bool reduceMotion = false;
  bool increaseContrast = false;

  // --- permissions
  PermissionState accessibilityState = PermissionState::notDecided;
  PermissionState microphoneState = PermissionState::notDecided;
  bool permissionPollArmed = false;
  Text<120> permissionNote{};

  // --- navigation
  Page page = Page::setup;
  OnboardingStep onboardingStep = OnboardingStep::permissions;
  bool windowShown = true;

  // --- connection
  bool hasToken = false;
  AccountState accountState = AccountState::idle;
  Text<200> accountNote{};
  // The last registration failed, at this wall-clock time.
  bool registrationFailed = false;
  int64_t registrationFailedMs = 0;
  // Where requests go: empty for the built-in address; 0 seconds for the
  // usual time limits.
  Text<core::service::kBaseAddressBytes> serviceBase{};
  uint32_t serviceMaxSeconds = 0;

  // --- vocabulary (for the life of the process; not in the settings file)
  core::vocabulary::Terms terms{};
  core::vocabulary::Snippets snippets{};
  core::vocabulary::Profiles profiles{};
  Text<core::vocabulary::kWordBytes> termDraft{};
  Text<core::vocabulary::kWordBytes> soundsLikeDraft{};
  Text<core::vocabulary::kWordBytes> triggerDraft{};
  Text<core::vocabulary::kExpansionBytes> expansionDraft{};
  Text<200> vocabularyNote{};

  // --- what the status lines last said (see reportChanges)
  bool reportedHasToken = false;
  AccountState reportedAccountState = AccountState::idle;
  Text<200> reportedAccountNote{};
  Text<200> reportedVocabularyNote{};
  SessionState reportedSessionState = SessionState::idle;
  Text<200> reportedStatusText{};
  Text<320> reportedErrorText{};

  // --- time and scratch
  vorlin::runtime::clock::Clock clock{};
  alignas(16) uint8_t jsonScratch[kJsonScratchBytes];

  // --- bindings of the main window's markup (main.markup): read by name,
  // each answering from the model as it stands at the build.
  // The frame and what several screens share.
  [[nodiscard]] bool onOnboarding() const noexcept { return page == Page::setup; }
  [[nodiscard]] bool onSettings() const noexcept { return page == Page::settings; }
  [[nodiscard]] bool onVocabulary() const noexcept { return page == Page::vocabulary; }
  [[nodiscard]] bool onDiagnostics() const noexcept { return page == Page::diagnostics; }
  [[nodiscard]] std::string_view readinessMessage() const noexcept;
  [[nodiscard]] bool has_token() const noexcept { return hasToken; }
  [[nodiscard]] core::hotkey::Label hotkeyLabel() const noexcept;
  [[nodiscard]] bool accessibilityOk() const noexcept { return (static_cast<uint8_t>(accessibilityState) & 1) != 0; }
  [[nodiscard]] bool microphoneOk() const noexcept { return (static_cast<uint8_t>(microphoneState) & 1) != 0; }
  [[nodiscard]] bool hasHotkeyError() const noexcept { return !hotkeyErrorText.empty(); }
  [[nodiscard]] bool hasError() const noexcept { return !errorText.empty(); }
  [[nodiscard]] bool cleanupActive() const noexcept { return settings.cleanupEnabled; }
  // A hotkey is usable when it has a key, and a lone modifier key carries
  // no modifier flag.
  [[nodiscard]] static bool hotkeyUsable(const Hotkey& k) noexcept;

  // The onboarding screen.
  [[nodiscard]] bool stepIsPermissions() const noexcept { return onboardingStep == OnboardingStep::permissions; }
  [[nodiscard]] bool stepIsKey() const noexcept { return onboardingStep == OnboardingStep::key; }
  [[nodiscard]] bool stepIsConnect() const noexcept { return onboardingStep == OnboardingStep::connect; }
  [[nodiscard]] bool atFirstStep() const noexcept { return onboardingStep == OnboardingStep::permissions; }
  [[nodiscard]] bool atLastStep() const noexcept { return onboardingStep == OnboardingStep::connect; }
  // Continue and Finish are disabled exactly when the update would refuse
  // them: no usable key on the key step, no device token on the connect step.
  [[nodiscard]] bool cannotAdvance() const noexcept { return !canAdvance(); }
  [[nodiscard]] bool permissionsGranted() const noexcept { return accessibilityOk() && microphoneOk(); }
  [[nodiscard]] bool hasPermissionNote() const noexcept { return !permissionNote.empty(); }
  [[nodiscard]] std::string_view permissionNoteText() const noexcept { return permissionNote.view(); }
  [[nodiscard]] float inputLevel() const noexcept;
  [[nodiscard]] bool heardAnything() const noexcept { return peakLevel > 0.02f; }
  // Shared with the settings screen: the key capture, the presets and the
  // hint under the key.
  [[nodiscard]] bool captureArmed() const noexcept { return captureState == CaptureState::listening; }
  // Listening, and no key the update would accept has arrived yet.
  [[nodiscard]] bool captureWaiting() const noexcept { return captureArmed() && !captureHasValidCandidate(); }
  [[nodiscard]] core::hotkey::Label captureLabel() const noexcept;
  [[nodiscard]] bool captureUnsupported() const noexcept { return captureState == CaptureState::unavailable; }
  // One preset hotkey row: its place in the preset table (what
  // choose_hotkey carries), its label and whether it is the bound key.
  struct HotkeyChoice {
    uint64_t index;
    std::string_view name;
    bool selected;
  };
  [[nodiscard]] std::span<const HotkeyChoice> hotkeyChoices(vorlin::ui::Ui& ui) const noexcept;
  [[nodiscard]] std::string_view dictationHint(vorlin::ui::Ui& ui) const noexcept;

  // The settings screen.
  [[nodiscard]] bool cleanupEnabled() const noexcept { return settings.cleanupEnabled; }
  // The recording limit as the session applies it: 0 reads 90, and more
  // than 300 reads 300.
  [[nodiscard]] int32_t maxSeconds() const noexcept;
  [[nodiscard]] bool restoreClipboard() const noexcept { return settings.restoreClipboard; }
  [[nodiscard]] bool launchAtLogin() const noexcept { return settings.launchAtLogin; }
  [[nodiscard]] bool keepAudio() const noexcept { return settings.keepAudio; }
  [[nodiscard]] bool keepHistory() const noexcept { return settings.keepHistory; }
  [[nodiscard]] bool hasTranscript() const noexcept { return !transcriptText.empty(); }
  [[nodiscard]] bool hasStatus() const noexcept { return !statusText.empty(); }

  // The vocabulary screen.
  // One row of each list as its loop reads it: `index` is the entry's place
  // in the list and keys the row's nodes; the texts point into the model.
  struct TermRow {
    uint64_t index;
    std::string_view term;
    std::string_view sounds_like;
    bool has_sounds_like;
  };
  struct SnippetRow {
    uint64_t index;
    std::string_view trigger;
    std::string_view expansion;
  };
  struct ProfileRow {
    uint64_t index;
    std::string_view name;
    std::string_view style;  // the style's display text
  };
  [[nodiscard]] bool hasTerms() const noexcept { return !terms.empty(); }
  [[nodiscard]] bool hasSnippets() const noexcept { return !snippets.empty(); }
  [[nodiscard]] bool hasProfiles() const noexcept { return !profiles.empty(); }
  // The rows in the build's arena, in list order; none when it cannot hold
  // them.
  [[nodiscard]] std::span<const TermRow> termRows(vorlin::ui::Ui& ui) const noexcept;
  [[nodiscard]] std::span<const SnippetRow> snippetRows(vorlin::ui::Ui& ui) const noexcept;
  [[nodiscard]] std::span<const ProfileRow> profileRows(vorlin::ui::Ui& ui) const noexcept;
  // "Add" is refused for a blank draft (spaces, tabs and line breaks only)
  // and for a full list.
  [[nodiscard]] bool cannotAddTerm() const noexcept;
  [[nodiscard]] bool cannotAddSnippet() const noexcept;

  // The diagnostics screen.
  [[nodiscard]] static std::string_view permissionLabel(PermissionState s) noexcept;
  [[nodiscard]] std::string_view accessibilityLabel() const noexcept;
  [[nodiscard]] std::string_view microphoneLabel() const noexcept;
  [[nodiscard]] std::string_view providerLabel() const noexcept;
  // Dictation can work: the device is connected and the key is usable.
  [[nodiscard]] bool isReady() const noexcept;
  [[nodiscard]] std::string_view cleanupLabel() const noexcept;
  [[nodiscard]] std::string_view languageName() const noexcept;
  [[nodiscard]] bool hasCleanupNote() const noexcept;

  // Derived values the views and the handlers read.
  [[nodiscard]] bool canAdvance() const noexcept;
  [[nodiscard]] bool captureHasValidCandidate() const noexcept;
  [[nodiscard]] bool accountBusy() const noexcept { return accountState == AccountState::busy; }
  [[nodiscard]] bool hasAccountNote() const noexcept { return !accountNote.empty(); }
  [[nodiscard]] bool hasVocabularyNote() const noexcept { return !vocabularyNote.empty(); }
  // The last application dictated into can be pinned with a style.
  [[nodiscard]] bool canPinLastApp() const noexcept;
  [[nodiscard]] core::service::Endpoint endpoint() const noexcept;
};

// Variants in declaration order: the order is the tag order. The last,
// `stopping`, is the lifecycle hook's: the app is ending.
#define WRENLY_MSG_TAGS(X)    \
  X(settings_loaded)          \
  X(settings_saved)           \
  X(platform_event)           \
  X(start_session)            \
  X(stop_session)             \
  X(toggle_session)           \
  X(cancel_session)           \
  X(dictate_finished)         \
  X(clipboard_done)           \
  X(timer_fired)              \
  X(open_window)              \
  X(window_hidden)            \
  X(quit)                     \
  X(show_settings)            \
  X(show_diagnostics)         \
  X(show_onboarding)          \
  X(step_next)                \
  X(step_back)                \
  X(finish_onboarding)        \
  X(choose_hotkey)            \
  X(start_key_capture)        \
  X(cancel_key_capture)       \
  X(accept_key_capture)       \
  X(toggle_cleanup)           \
  X(toggle_restore_clipboard) \
  X(toggle_launch_at_login)   \
  X(toggle_keep_audio)        \
  X(toggle_keep_history)      \
  X(lengthen_recording)       \
  X(shorten_recording)        \
  X(edit_language)            \
  X(apply_text_settings)      \
  X(refresh_account)          \
  X(device_registered)        \
  X(account_answered)         \
  X(show_vocabulary)          \
  X(edit_term)                \
  X(edit_sounds_like)         \
  X(add_term)                 \
  X(remove_term)              \
  X(edit_trigger)             \
  X(edit_expansion)           \
  X(add_snippet)              \
  X(remove_snippet)           \
  X(pin_last_app)             \
  X(cycle_profile_style)      \
  X(remove_profile)           \
  X(sync_answered)            \
  X(request_accessibility)    \
  X(request_microphone)       \
  X(refresh_permissions)      \
  X(retry_hotkey)             \
  X(clear_transcript)         \
  X(appearance_changed)       \
  X(stopping)

enum class MsgTag : uint8_t {
#define WRENLY_MSG_ENUM(name) name,
  WRENLY_MSG_TAGS(WRENLY_MSG_ENUM)
#undef WRENLY_MSG_ENUM
};
inline constexpr size_t kMsgTagCount = 0
#define WRENLY_MSG_COUNT(name) +1
    WRENLY_MSG_TAGS(WRENLY_MSG_COUNT)
#undef WRENLY_MSG_COUNT
    ;
static_assert(kMsgTagCount == 55);
[[nodiscard]] std::string_view msgTagName(MsgTag tag) noexcept;

// One message. Only the payload of its variant is meaningful; byte views
// borrow the effect result's bytes, which stay valid while the update runs.
struct Msg {
  // A message built by no constructor only re-reads the permission states.
  MsgTag tag = MsgTag::refresh_permissions;
  // File, process exit and clipboard results: the result's reason, its
  // bytes (file read, clipboard text, collected output) and the exit code.
  uint8_t reason = 0;
  bool write = false;
  int32_t exitCode = 0;
  std::string_view bytes{};
  // Process exits: the tail of standard error.
  std::string_view errorBytes{};
  // Platform events: the entry's length and its first eight bytes; the
  // channel's closed flag.
  uint32_t eventLength = 0;
  uint8_t event[8]{};
  bool closed = false;
  // Timers: the key and the refused flag; clipboard results: the key.
  uint64_t timerKey = 0;
  uint64_t clipboardKey = 0;
  bool refused = false;
  // Index messages.
  uint64_t index = 0;
  // Text edits.
  vorlin::runtime::CanvasWidgetEdit edit{};
  // Value messages: the new value, a slider's or a split's fraction.
  float value = 0;
  // Appearance: dark, reduce motion, increase contrast.
  uint8_t appearance[3]{};

  [[nodiscard]] static constexpr Msg of(MsgTag t) noexcept {
    Msg m;
    m.tag = t;
    return m;
  }
};

// A copy of `in` whose borrowed bytes (file, clipboard and process output,
// standard error's tail, a text edit's text) live in `arena`: the loop keeps
// hover-leave messages this way beyond the build and the result they came
// from. OutOfMemory when the arena cannot take them.
[[nodiscard]] vorlin::runtime::ui_app::CaptureOutcome deepCopyMsgValue(
    Msg& out, const Msg& in, vorlin::runtime::ui_app::CaptureArena& arena) noexcept;

}  // namespace wrenly::main
