// One dictation: the key goes down and the glue records the take; the key
// comes up and the take goes to the service with what the user was looking
// at; the answer's text goes onto the clipboard, the paste keystroke puts it
// into the focused application, and the user's own clipboard comes back.
#include <cstring>

#include "wrenly/glue/wrenly_glue.h"
#include "wrenly/main/app.hpp"
#include "wrenly/main/host_calls.hpp"

namespace wrenly::main {

namespace {

namespace svc = core::service;
namespace hk = core::hotkey;
using vorlin::runtime::effects::ClipboardReason;
using vorlin::runtime::effects::ClipboardResult;
using vorlin::runtime::effects::ExitReason;

constexpr size_t kAppNameBytes = 128, kWindowTitleBytes = 256, kSelectionBytes = 8192;
constexpr uint64_t kKeptClipboardBytes = 16384;

void clearWaveform(Model& m) {
  std::memset(m.waveform, 0, sizeof m.waveform);
  m.waveformIndex = 0;
  m.waveformCount = 0;
  m.peakLevel = 0;
}

void startTimer(Fx& fx, uint64_t key, uint64_t ms, bool repeat) { fx.startTimer({key, ms, timerFiredMsg, repeat}); }

// The text a NUL-terminated buffer holds (the whole buffer without a NUL).
std::string_view untilNul(const char* buffer, size_t size) noexcept {
  const void* nul = std::memchr(buffer, 0, size);
  return {buffer, nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - buffer) : size};
}

bool keyUsable(const Hotkey& k) noexcept { return k.code != 0 && !(hk::isModifierKey(k.code) && k.modifiers != 0); }

// Why a take the file could not hold whole was stopped.
std::string_view captureFaultText(int32_t fault) noexcept {
  switch (fault) {
    case WRENLY_STOPPED_DISK_FULL:
      return "The recording stopped: the disk is full. Nothing was sent.";
    case WRENLY_STOPPED_FILE_TOO_LARGE:
      return "The recording stopped: it reached the file size limit. Nothing was sent.";
    default:
      return "The recording stopped: it could not be written. Nothing was sent.";
  }
}

// Sends the request of a take that was long enough; fails the session with
// the reason when it cannot go.
void sendTake(Model& m, Fx& fx) {
  if (fx.core().platformServices() == nullptr) return failSession(m, "No credential store; cannot reach Wrenly", fx);
  // The token is read before anything about the user's screen.
  uint8_t tokenBuffer[svc::kTokenBytes];
  const WipeOnExit wipeToken{tokenBuffer, sizeof tokenBuffer};
  const auto token = readDeviceToken(fx, tokenBuffer);
  if (!token) return failSession(m, "This machine is not connected yet. Open Wrenly Zudor and try again.", fx);

  char appName[kAppNameBytes] = {};
  char windowTitle[kWindowTitleBytes] = {};
  static char selection[kSelectionBytes];
  selection[0] = '\0';
  const WipeOnExit wipeSelection{selection, sizeof selection};
  // Only the application's name reaches the model; the journal keeps that
  // and none of the window's title or the selected text.
  (void)hostCall(
      fx, HostCall::focus_context,
      [&] {
        return wrenly_focus_context(appName, sizeof appName, windowTitle, sizeof windowTitle, selection,
                                    sizeof selection);
      },
      std::span(reinterpret_cast<uint8_t*>(appName), sizeof appName));
  const std::string_view app = untilNul(appName, sizeof appName);
  if (!app.empty()) m.lastAppName.set(app);
  if (m.recordingPath.empty()) return failSession(m, "No recording to send", fx);

  svc::DictationContext context;
  context.appName = app;
  context.windowTitle = untilNul(windowTitle, sizeof windowTitle);
  context.language = m.settings.language.view();
  context.selectedText = untilNul(selection, sizeof selection);
  context.format = m.settings.cleanupEnabled;
  context.keepAudio = m.settings.keepAudio;
  static svc::Metadata metadata;
  // A metadata record that does not fit is cut back to whole members and
  // still sent.
  (void)svc::buildMetadata(metadata, context);
  static svc::DictationConfig config;
  const bool built = svc::buildDictation(config, m.endpoint(), *token, m.recordingPath.view(), metadata.view());
  explicit_bzero(metadata.bytes, metadata.length);
  if (!built) {
    explicit_bzero(config.bytes, config.length);
    return failSession(m, "Request too long to build", fx);
  }
  runCurl(fx, kSpawnDictation, config.view(), dictateFinishedMsg);
  explicit_bzero(config.bytes, config.length);
}

// An answer with nothing readable in it: curl's own words when it has any.
void showUnreadable(Model& m, const Msg& msg, bool unreadable, Fx& fx) {
  const std::string_view error = core::text::trimmed(msg.errorBytes);
  if (!error.empty()) return failSession(m, error, fx);
  if (unreadable) return failSession(m, "Wrenly answered with something unreadable", fx);
  failSession(
      m, msg.exitCode != 0 ? "Wrenly could not be reached. Check your connection." : "Wrenly answered with nothing",
      fx);
}

// Writes the kept copy of the user's clipboard back now, when one is due.
void restoreKeptClipboard(Model& m, Fx& fx) {
  if (m.keptClipboardWhole) fx.startClipboard(kClipboardRestore, true, m.keptClipboard.view(), clipboardDoneMsg);
  m.keptClipboard.clear();
  m.keptClipboardWhole = false;
}

void startWrite(Model& m, Fx& fx) {
  m.insertPhase = 2;
  fx.startClipboard(kClipboardWrite, true, m.insertText.view(), clipboardDoneMsg);
}

}  // namespace

Msg clipboardDoneMsg(const ClipboardResult* r) {
  Msg m = Msg::of(MsgTag::clipboard_done);
  m.reason = static_cast<uint8_t>(r->reason);
  m.write = r->write;
  m.clipboardKey = r->key;
  m.bytes = r->text;
  return m;
}

int32_t recordingSeconds(uint32_t setting) noexcept {
  if (setting == 0) return 90;
  return static_cast<int32_t>(setting < 300 ? setting : 300);
}

std::string_view dictationHint(const Hotkey& key, std::span<char> buffer) noexcept {
  vorlin::ByteWriter w(buffer.data(), buffer.size());
  if (w.write("Hold ") && w.write(hk::displayLabel(key.code, key.modifiers).view()) && w.write(" anywhere to dictate."))
    return w.view();
  return "Hold your key anywhere to dictate.";
}

void failSession(Model& m, std::string_view text, Fx& fx) {
  m.errorText.set(text);
  m.statusText.set(text);
  m.sessionState = SessionState::failed;
  m.insertPhase = 0;
  startTimer(fx, kTimerPillDismiss, kDismissDelayMs, false);
}

void beginSession(Model& m, Fx& fx) {
  if (m.sessionState != SessionState::idle) return;
  if (!m.hasToken) {
    // A start without a network, or a refused registration, must not leave
    // the app unusable once the service is back: the hold tries again.
    failSession(m, "Connecting to Wrenly…", fx);
    retryRegistration(m, fx);
    return;
  }
  if (!keyUsable(m.settings.hotkey)) return failSession(m, "Choose a hold-to-talk key to start", fx);
  if (m.microphoneState == PermissionState::denied) {
    return failSession(m, "Microphone access is denied; grant it in system settings", fx);
  }
  const std::string_view path = m.recordingPath.view();
  if (path.empty() || path.size() > kPathBytes) return failSession(m, "No writable location for the recording", fx);
  char pathZ[kPathBytes + 1];
  std::memcpy(pathZ, path.data(), path.size());
  pathZ[path.size()] = '\0';
  const int32_t seconds = recordingSeconds(m.settings.maxRecordingSeconds);
  switch (hostCall(fx, HostCall::capture_start, [&] { return wrenly_capture_start(pathZ, seconds); })) {
    case WRENLY_OK:
      break;
    case WRENLY_UNSUPPORTED:
      return failSession(m, "No microphone backend in this build", fx);
    case WRENLY_PERMISSION_DENIED:
      return failSession(m, "Microphone access was refused", fx);
    default:
      return failSession(m, "Could not start recording", fx);
  }
  // A restore still pending from the last session (cancelled right after
  // its paste) is done now, before this session's insertion could meet it.
  if (fx.findActiveTimerIndex(kTimerClipboardRestore)) {
    fx.cancelTimer(kTimerClipboardRestore);
    restoreKeptClipboard(m, fx);
  }
  m.errorText.clear();
  m.cleanupNoteText.clear();
  clearWaveform(m);
  m.insertPhase = 0;
  m.sessionState = SessionState::recording;
  m.elapsedMs = 0;
  m.takeMs = 0;
  m.sessionStartedMs = fx.wallMs();
  m.statusText.set("Listening");
  fx.cancelTimer(kTimerPillDismiss);
  startTimer(fx, kTimerRecordingTick, kRecordingTickMs, true);
}

void endSession(Model& m, Fx& fx) {
  if (m.sessionState != SessionState::recording) return;
  fx.cancelTimer(kTimerRecordingTick);
  const int32_t length = hostCall(fx, HostCall::capture_stop, [] { return wrenly_capture_stop(); });
  m.takeMs = length < 0 ? 0 : static_cast<uint32_t>(length);
  // The file holds only the start of what was said: sent, it would be
  // transcribed and pasted as if it were all.
  if (const int32_t fault = hostCall(fx, HostCall::capture_fault, [] { return wrenly_capture_fault(); }); fault != 0) {
    return failSession(m, captureFaultText(fault), fx);
  }
  if (length < 0 || static_cast<uint32_t>(length) < kShortestTakeMs) {
    return failSession(m, "Too short — hold the key while you speak", fx);
  }
  m.sessionState = SessionState::transcribing;
  m.statusText.set("Transcribing");
  sendTake(m, fx);
}

void onDictateExit(Model& m, const Msg& msg, Fx& fx) {
  if (m.sessionState != SessionState::transcribing) return;
  const auto reason = static_cast<ExitReason>(msg.reason);
  if (reason == ExitReason::cancelled) {
    m.sessionState = SessionState::idle;
    return;
  }
  if (reason == ExitReason::rejected || reason == ExitReason::spawn_failed) {
    return failSession(m, "Could not run curl — install curl and try again", fx);
  }
  svc::DictationAnswer a;
  svc::parseDictation(a, msg.bytes, m.jsonScratch);
  if (a.fault != svc::AnswerFault::none) return showUnreadable(m, msg, a.fault == svc::AnswerFault::NotJson, fx);
  if (!a.error.message.empty()) {
    failSession(m, a.error.message, fx);
    if (a.error.code == "unauthorized" || a.error.code == "device_revoked") {
      m.hasToken = false;
      startRegistration(m, fx);
    }
    return;
  }
  if (a.empty || a.text.empty()) return failSession(m, "Nothing was recognised", fx);
  m.transcriptText.set(a.rawText);
  m.insertText.set(a.text);
  if (!m.settings.cleanupEnabled) {
    m.cleanupNoteText.set("Cleanup off");
  } else if (a.fellBack) {
    m.cleanupNoteText.set("Cleanup skipped — raw transcript used");
  } else if (a.isCommand) {
    m.cleanupNoteText.set("Applied to the selected text");
  } else {
    m.cleanupNoteText.clear();
  }
  beginInsert(m, fx);
}

void beginInsert(Model& m, Fx& fx) {
  if (m.insertText.empty()) return failSession(m, "Nothing to insert", fx);
  m.keptClipboardWhole = false;
  if (m.settings.restoreClipboard) {
    m.insertPhase = 1;
    fx.startClipboard(kClipboardRead, false, {}, clipboardDoneMsg);
    return;
  }
  startWrite(m, fx);
}

void onClipboardResult(Model& m, const Msg& msg, Fx& fx) {
  const bool ok = static_cast<ClipboardReason>(msg.reason) == ClipboardReason::success;
  // Each phase waits for its own operation: a write-back of an earlier
  // session answering late is not this session's read or write.
  const uint64_t expected = m.insertPhase == 1   ? kClipboardRead
                            : m.insertPhase == 2 ? kClipboardWrite
                            : m.insertPhase == 4 ? kClipboardRestore
                                                 : 0;
  if (expected == 0 || msg.clipboardKey != expected) return;
  switch (m.insertPhase) {
    case 1:
      if (ok) {
        m.keptClipboard.set(msg.bytes);
        // Only a whole copy is ever written back: a cut one would replace
        // the user's clipboard with less than it held.
        m.keptClipboardWhole = msg.bytes.size() <= kKeptClipboardBytes;
      }
      startWrite(m, fx);
      return;
    case 2: {
      if (!ok) {
        m.errorText.set("Could not write to the clipboard");
        m.statusText.set("Could not write to the clipboard");
        m.sessionState = SessionState::failed;
        m.insertPhase = 0;
      } else {
        const int32_t pasted = hostCall(fx, HostCall::paste, [] { return wrenly_paste(); });
        if (pasted == WRENLY_OK) {
          m.insertPhase = 3;
          m.sessionState = SessionState::inserted;
          m.statusText.set("Inserted");
          if (m.settings.restoreClipboard && m.keptClipboardWhole) {
            startTimer(fx, kTimerClipboardRestore, kRestoreDelayMs, false);
          } else {
            m.insertPhase = 0;
          }
        } else {
          m.errorText.set(
              pasted == WRENLY_UNSUPPORTED         ? "This build cannot inject a paste. The text is on the clipboard."
              : pasted == WRENLY_PERMISSION_DENIED ? "Paste blocked — grant Accessibility / Input Monitoring"
                                                   : "Could not send the paste keystroke");
          m.statusText.set("Text is on the clipboard — press paste yourself");
          m.sessionState = SessionState::failed;
          m.insertPhase = 0;
        }
      }
      startTimer(fx, kTimerPillDismiss, kDismissDelayMs, false);
      return;
    }
    case 4:
      m.insertPhase = 0;
      m.keptClipboard.clear();
      m.keptClipboardWhole = false;
      return;
    default:
      return;
  }
}

void onTimer(Model& m, const Msg& msg, Fx& fx) {
  if (msg.refused) return;
  switch (msg.timerKey) {
    case kTimerRecordingTick: {
      if (m.sessionState != SessionState::recording) return;
      const int64_t elapsed = fx.wallMs() - m.sessionStartedMs;
      m.elapsedMs = elapsed < 0 ? 0 : elapsed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(elapsed);
      // The pill, declared from the first rebuild on, joins every desktop
      // (nothing to do while no window exists yet).
      (void)hostCall(fx, HostCall::overlay, [] { return wrenly_overlay_all_desktops(); });
      return;
    }
    case kTimerClipboardRestore:
      if (m.keptClipboardWhole) {
        m.insertPhase = 4;
        fx.startClipboard(kClipboardRestore, true, m.keptClipboard.view(), clipboardDoneMsg);
      } else {
        m.insertPhase = 0;
      }
      return;
    case kTimerPillDismiss:
      m.sessionState = SessionState::idle;
      m.insertPhase = 0;
      if (!m.settings.keepHistory) m.transcriptText.clear();
      m.insertText.clear();
      clearWaveform(m);
      return;
    case kTimerPermissionPoll: {
      // The poll keeps the states fresh while the user grants them, and
      // binds the key as soon as accessibility is granted (or found not
      // to be needed).
      const bool wasGranted = m.accessibilityOk();
      refreshPermissions(m, fx);
      if (!wasGranted && m.accessibilityOk() && !m.hotkeyBound) applyHotkey(m, fx);
      return;
    }
    default:
      return;
  }
}

void giveClipboardBackBeforeExit(Model& m, Fx& fx) {
  // The text is on the clipboard from its write until the write-back: the
  // paste may not even have been sent yet, or the 400 ms timer is waiting.
  const bool restoreWaiting = fx.findActiveTimerIndex(kTimerClipboardRestore).has_value();
  if (!restoreWaiting && m.insertPhase != 2) return;
  fx.cancelTimer(kTimerClipboardRestore);
  restoreKeptClipboard(m, fx);
  // A clipboard answer still on its way changes nothing now: no paste
  // follows a write that answers late.
  m.insertPhase = 0;
}

void cancelSession(Model& m, Fx& fx) {
  if (m.sessionState == SessionState::idle) return;
  // The take is dropped; the file keeps what was written.
  if (m.sessionState == SessionState::recording) {
    (void)hostCall(fx, HostCall::capture_stop, [] { return wrenly_capture_stop(); });
  }
  fx.cancelTimer(kTimerRecordingTick);
  fx.cancelTimer(kTimerPillDismiss);
  // A running curl is killed; its late result finds the session idle.
  fx.cancel(kSpawnDictation);
  // The text already went onto the clipboard: the user's own comes back.
  if (m.insertPhase == 2) restoreKeptClipboard(m, fx);
  m.sessionState = SessionState::idle;
  m.insertPhase = 0;
  clearWaveform(m);
  m.statusText.set("Cancelled");
}

}  // namespace wrenly::main
