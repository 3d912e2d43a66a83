// The device connection and the vocabulary lists' sync: every request is one
// run of curl with its configuration on standard input, started as a spawn
// effect whose end comes back as a message.
#include <unistd.h>

#include <cstring>

#include "vorlin/root/error_name.hpp"
#include "vorlin/root/json.hpp"
#include "vorlin/root/stderr_lock.hpp"
#include "wrenly/glue/wrenly_glue.h"
#include "wrenly/main/app.hpp"
#include "wrenly/main/host_calls.hpp"
#include "wrenly/main/locations.hpp"

namespace wrenly::main {

namespace {

namespace svc = core::service;
namespace vocab = core::vocabulary;
using vorlin::platform::types::Credential;
using vorlin::platform::types::CredentialKey;
using vorlin::platform::types::PlatformServices;
using vorlin::runtime::effects::ExitReason;
using vorlin::runtime::effects::ExitResult;

constexpr std::string_view kCouldNotRunCurl = "Could not run curl — install curl and try again";

// Packs a finished run into a message under the given tag. The reason is narrowed to a byte here,
// and the handlers cast it back to ExitReason before they read it.
Msg exitMsg(MsgTag tag, const ExitResult* r) {
  Msg m = Msg::of(tag);
  m.reason = static_cast<uint8_t>(r->reason);
  m.exitCode = r->exitCode;
  m.bytes = r->stdout;
  m.errorBytes = r->stderr;
  return m;
}

// Sets the failed state and its note together for the registration and account requests. List
// syncs stay out of it: their trouble goes into vocabularyNote and leaves accountState alone.
void fail(Model& m, std::string_view note) {
  m.accountState = AccountState::failed;
  m.accountNote.set(note);
}

// curl never ran: refused at once (busy key, no worker, a limit) or could
// not be started.
bool curlDidNotRun(ExitReason r) noexcept { return r == ExitReason::rejected || r == ExitReason::spawn_failed; }

// Starts with a comma, so it can only follow a member already written in the same object. The
// value is escaped as a JSON string but the name is written raw, so pass names that need no
// escaping. For example, "note" with the value Hi gives ,"note":"Hi".
void writeNoteField(vorlin::ByteWriter& w, std::string_view name, std::string_view value) {
  (void)w.write(",\"");
  (void)w.write(name);
  (void)w.write("\":");
  (void)vorlin::root::writeJsonString(w, value);
}

// A state without a case of its own reads as "idle", so a state added later needs its case here to
// show up in the status lines.
std::string_view accountStateName(AccountState s) noexcept {
  switch (s) {
    case AccountState::busy:
      return "busy";
    case AccountState::failed:
      return "failed";
    default:
      return "idle";
  }
}

std::string_view sessionStateName(SessionState s) noexcept {
  switch (s) {
    case SessionState::recording:
      return "recording";
    case SessionState::transcribing:
      return "transcribing";
    case SessionState::cleaning:
      return "cleaning";
    case SessionState::inserted:
      return "inserted";
    case SessionState::failed:
      return "failed";
    default:
      return "idle";
  }
}

}  // namespace

// --- requests --------------------------------------------------------------------------

void runCurl(Fx& fx, uint64_t key, std::string_view config, Fx::ExitMsg msg,
             void (*journalMask)(std::span<char>) noexcept) {
  // The command line is the same for every request, and whatever varies, the token included, goes
  // through standard input, because other processes can read a command's arguments. The callers
  // build the config in a local buffer, so the spawn must be done with that view before it
  // returns.
  Fx::SpawnOptions o;
  o.key = key;
  o.argv = svc::kCurlCommand;
  o.stdin = config;
  o.max_output_bytes = svc::kMaxAnswerBytes;
  o.exit_msg = msg;
  o.collect_output = true;
  o.journal_mask = journalMask;
  fx.spawn(o);
}

// --- derived values ---------------------------------------------------------------

bool Model::canPinLastApp() const noexcept { return vocab::canPin(profiles, lastAppName.view()); }

// An empty serviceBase leaves the Endpoint's own default base in place. A serviceMaxSeconds of 0
// means no limit was set, the value chooseEndpoint starts from.
svc::Endpoint Model::endpoint() const noexcept {
  svc::Endpoint e;
  if (!serviceBase.empty()) e.base = serviceBase.view();
  e.maxSeconds = serviceMaxSeconds;
  return e;
}

// Returns an empty view when the settings were taken, otherwise the text that says why not. Both
// overrides are reset first, so a second call keeps nothing of an earlier one. A variable that is
// set but empty still counts as given and is checked like any other value.
std::string_view chooseEndpoint(Model& m, std::optional<std::string_view> url,
                                std::optional<std::string_view> maxSeconds) noexcept {
  m.serviceBase.clear();
  m.serviceMaxSeconds = 0;
  // Whoever sets a variable means it: a value that cannot be taken is
  // refused rather than replaced by the built-in one.
  if (url) {
    if (!svc::isValidBaseAddress(*url)) {
      return "WRENLY_SERVICE_URL must be https:// and a host with an optional port, as in "
             "https://127.0.0.1:8443; nothing was sent";
    }
    m.serviceBase.set(*url);
  }
  if (maxSeconds) {
    m.serviceMaxSeconds = svc::parseMaxSeconds(*maxSeconds);
    if (m.serviceMaxSeconds == 0) {
      // The address may already have been taken above. Dropping it again means a refusal leaves
      // neither override behind, even when only the time limit was bad.
      m.serviceBase.clear();
      return "WRENLY_SERVICE_MAX_TIME must be a whole number of seconds from 1 to 180; nothing was sent";
    }
  }
  return {};
}

// --- messages -------------------------------------------------------------------------

Msg deviceRegisteredMsg(const ExitResult* r) { return exitMsg(MsgTag::device_registered, r); }
Msg accountAnsweredMsg(const ExitResult* r) { return exitMsg(MsgTag::account_answered, r); }
Msg syncAnsweredMsg(const ExitResult* r) { return exitMsg(MsgTag::sync_answered, r); }
Msg dictateFinishedMsg(const ExitResult* r) { return exitMsg(MsgTag::dictate_finished, r); }

// --- the device token ------------------------------------------------------------------

std::optional<std::string_view> readDeviceToken(Fx& fx, std::span<uint8_t, svc::kTokenBytes> buffer) noexcept {
  // The journal keeps the token's length, never the token.
  const int32_t length = hostCall(fx, HostCall::token_read, [&]() -> int32_t {
    const PlatformServices* s = fx.core().platformServices();
    if (s == nullptr || s->getCredential == nullptr) return kNoHostAnswer;
    const auto got = s->getCredential(s->context, CredentialKey{WRENLY_BUNDLE_ID, kTokenAccount}, buffer);
    // A missing store, a failed lookup and an unacceptable token all give the same answer, so
    // callers can't tell them apart and treat each as having no token.
    if (!got) return kNoHostAnswer;
    const std::string_view token(reinterpret_cast<const char*>(got->data()), got->size());
    // Only a token of the accepted alphabet goes into a request.
    if (!svc::isAcceptableToken(token)) return kNoHostAnswer;
    return static_cast<int32_t>(token.size());
  });
  // Checked before the length is used to size the fill and the view below. A token that fills the
  // whole buffer is refused too: with room for N bytes, the longest one taken is N - 1. The view
  // returned covers the caller's buffer, so it must not be used once that buffer is wiped or gone.
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return std::nullopt;
  // A replay sends nothing, so a stand-in of the same length serves every
  // request it builds.
  if (fx.core().replaying()) std::memset(buffer.data(), 'x', static_cast<size_t>(length));
  return std::string_view(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(length));
}

// --- device connection ----------------------------------------------------------------

void connectAtStart(Model& m, Fx& fx) {
  // The token is read here only to learn whether there is one. The inner scope wipes this copy
  // before any request starts, and startAccountRefresh reads the token again for itself.
  if (fx.core().platformServices() != nullptr) {
    uint8_t buffer[svc::kTokenBytes];
    const WipeOnExit wipe{buffer, sizeof buffer};
    m.hasToken = readDeviceToken(fx, buffer).has_value();
  }
  if (m.hasToken) {
    startAccountRefresh(m, fx);
  } else {
    startRegistration(m, fx);
  }
}

// The busy state is shared with the account refresh, so at most one of the two requests is under
// way at a time. This function keeps no pause after a failure; that is up to retryRegistration,
// and a caller that comes here directly skips it.
void startRegistration(Model& m, Fx& fx) {
  if (m.accountState == AccountState::busy) return;
  // The install id is saved before the request carries it, so the service
  // and the settings file never disagree about who this machine is.
  if (m.settings.installId.empty() && !startupInstallId().empty()) {
    m.settings.installId.set(startupInstallId().view());
    saveSettings(m, fx);
  }
  svc::RegistrationBody body;
  svc::ShortConfig config;
  // The id is still empty when the start supplied none either. The request is then not sent, and
  // the failure shows as an account note.
  if (m.settings.installId.empty() ||
      !svc::buildRegistration(body, config, m.endpoint(), m.settings.installId.view(), wrenly_backend_name())) {
    fail(m, "Could not build the sign-in request");
    return;
  }
  m.accountState = AccountState::busy;
  m.accountNote.clear();
  // The answer to this request carries a fresh device token, so this is the one run given a mask
  // for the journal.
  runCurl(fx, kSpawnRegistration, config.view(), deviceRegisteredMsg, &svc::maskToken);
}

// Tries again only without a token, with no request under way, and once the pause after the last
// failure is over. A failure at time T blocks attempts up to T + kRegistrationPauseMs - 1, and the
// one at exactly T + kRegistrationPauseMs goes through.
void retryRegistration(Model& m, Fx& fx) {
  if (m.hasToken || m.accountState == AccountState::busy) return;
  if (m.registrationFailed) {
    // A clock set back counts as a pause over.
    const int64_t since = fx.wallMs() - m.registrationFailedMs;
    if (since >= 0 && since < kRegistrationPauseMs) return;
  }
  startRegistration(m, fx);
}

// Without a token there is no account to ask about, so the call turns into a registration attempt,
// held to the pause.
void startAccountRefresh(Model& m, Fx& fx) {
  if (m.accountState == AccountState::busy) return;
  if (!m.hasToken) {
    retryRegistration(m, fx);
    return;
  }
  uint8_t buffer[svc::kTokenBytes];
  const WipeOnExit wipeToken{buffer, sizeof buffer};
  const auto token = readDeviceToken(fx, buffer);
  if (!token) return;
  svc::ShortConfig config;
  // The config has the token written into it, so it needs wiping as much as the token buffer does.
  const WipeOnExit wipeConfig{config.bytes, sizeof config.bytes};
  if (!svc::buildAccountStatus(config, m.endpoint(), *token)) return;
  // Set only after the last early return. A busy state with no run behind it would never be
  // cleared, and would block every later refresh and registration.
  m.accountState = AccountState::busy;
  runCurl(fx, kSpawnAccount, config.view(), accountAnsweredMsg);
}

namespace {

// The steps both device answers share: the request is over; a cancelled
// run changes nothing more, a run that never happened or an answer that
// cannot be read fails with its note. True when `a` holds a readable answer.
bool readDeviceAnswer(Model& m, const Msg& msg, std::string_view unreachable, svc::AccountAnswer& a) {
  // Leaving busy comes first, whatever the outcome, so that new requests can start. The failures
  // below then replace idle with failed, while a cancelled run stays idle.
  m.accountState = AccountState::idle;
  const auto reason = static_cast<ExitReason>(msg.reason);
  if (reason == ExitReason::cancelled) return false;
  if (curlDidNotRun(reason)) {
    fail(m, kCouldNotRunCurl);
    return false;
  }
  // The exit code is not consulted: what counts is whether the output parses. The strings in `a`
  // may lie in jsonScratch, so use them before the scratch area is filled again.
  svc::parseSession(a, msg.bytes, m.jsonScratch);
  if (a.fault == svc::AnswerFault::none) return true;
  fail(m, unreachable);
  return false;
}

}  // namespace

namespace {

void takeRegistrationAnswer(Model& m, const Msg& msg, Fx& fx) {
  svc::AccountAnswer a;
  if (!readDeviceAnswer(m, msg, "Wrenly is unreachable. Dictation needs a connection.", a)) return;
  // The service's own refusal is shown in its words, and is looked at before the token so that it
  // isn't hidden behind the note about a missing one.
  if (!a.errorMessage.empty()) return fail(m, a.errorMessage);
  // A token that could carry a quote or a line break into a later request
  // is refused like a missing one.
  if (!svc::isAcceptableToken(a.token)) return fail(m, "Wrenly did not return a device token");
  const PlatformServices* s = fx.core().platformServices();
  if (s == nullptr) return fail(m, "No credential store on this system");
  // This only points at the parsed token's bytes, so they have to stay intact until the save below
  // is done; the wipe comes after it for that reason.
  const Credential item{WRENLY_BUNDLE_ID, kTokenAccount,
                        std::span(reinterpret_cast<const uint8_t*>(a.token.data()), a.token.size())};
  // The journal keeps the store's answer: an error's number, 0 for success.
  const int32_t answer = hostCall(fx, HostCall::token_save, [&] {
    const vorlin::Status done = s->setCredential != nullptr ? s->setCredential(s->context, item)
                                                            : vorlin::fail(vorlin::ErrorName::UnsupportedService);
    return static_cast<int32_t>(done ? vorlin::ErrorName::Success : done.error());
  });
  // Only a number from 0 to 65535 is turned into an error name. Anything else, such as a negative
  // answer, counts as Failed and so can't pass for success.
  const vorlin::ErrorName stored =
      answer >= 0 && answer <= UINT16_MAX ? static_cast<vorlin::ErrorName>(answer) : vorlin::ErrorName::Failed;
  // The parsed copy in the scratch area goes at once.
  explicit_bzero(const_cast<char*>(a.token.data()), a.token.size());
  if (stored != vorlin::ErrorName::Success) {
    m.accountState = AccountState::failed;
    m.accountNote.clear();
    m.accountNote.append("Could not save the device token (");
    m.accountNote.append(vorlin::errorNameText(stored));
    m.accountNote.append(")");
    return;
  }
  // Set only once the store has accepted the token, because later requests read it back from there
  // and never from this answer.
  m.hasToken = true;
}

}  // namespace

// The outcome is read from accountState, which the call below always leaves idle or failed. A
// cancelled run ends idle, so it starts no pause, and a success lifts an earlier one.
void onDeviceRegistered(Model& m, const Msg& msg, Fx& fx) {
  takeRegistrationAnswer(m, msg, fx);
  // Noted for the pause before the next attempt.
  m.registrationFailed = m.accountState == AccountState::failed;
  if (m.registrationFailed) m.registrationFailedMs = fx.wallMs();
}

void onAccountAnswered(Model& m, const Msg& msg, Fx& fx) {
  svc::AccountAnswer a;
  if (!readDeviceAnswer(m, msg, "Wrenly is unreachable. Try again in a moment.", a)) return;
  if (a.errorMessage.empty()) return;
  fail(m, a.errorMessage);
  // fail() has just moved the state to failed, not busy, so the registration isn't turned away by
  // its own guard. Once it starts, it clears the note set above.
  if (a.errorCode == "unauthorized" || a.errorCode == "device_revoked") {
    // The service no longer takes this device's token: get a new one.
    m.hasToken = false;
    startRegistration(m, fx);
  }
}

// --- vocabulary lists ----------------------------------------------------------------

namespace {

// Sends the whole list each time, not just the change. Every way out before the request leaves a
// note, and none of them touches the list itself.
void syncList(Model& m, Fx& fx, svc::SyncList list) {
  if (fx.core().platformServices() == nullptr) {
    m.vocabularyNote.set("Saved on this machine only; no credential store here.");
    return;
  }
  uint8_t tokenBuffer[svc::kTokenBytes];
  const WipeOnExit wipeToken{tokenBuffer, sizeof tokenBuffer};
  const auto token = readDeviceToken(fx, tokenBuffer);
  if (!token) {
    m.vocabularyNote.set("Saved on this machine. Connect to share it across your machines.");
    return;
  }
  // The pairs are views into the model's entries, used up before this function returns. The array
  // is sized for the term list, and the assertion below keeps the other two limits from outgrowing
  // it.
  svc::EntryPair pairs[vocab::kMaxTerms];
  size_t n = 0;
  switch (list) {
    case svc::SyncList::dictionary:
      for (const auto& t : m.terms) pairs[n++] = {t.term.view(), t.soundsLike.view()};
      break;
    case svc::SyncList::snippets:
      for (const auto& s : m.snippets) pairs[n++] = {s.trigger.view(), s.expansion.view()};
      break;
    case svc::SyncList::profiles:
      // Profiles go out by app key and style name, not by the display name and style text that the
      // vocabulary screen shows.
      for (const auto& p : m.profiles) pairs[n++] = {p.appKey.view(), vocab::styleName(p.style)};
      break;
  }
  static_assert(vocab::kMaxTerms >= vocab::kMaxSnippets && vocab::kMaxTerms >= vocab::kMaxProfiles);
  svc::SyncBuffer body;
  svc::SyncBuffer config;
  const WipeOnExit wipeConfig{config.bytes, sizeof config.bytes};
  // The body is built first and then embedded in the config, and a body that did not fit stops the
  // second step. Only the config is wiped, since the body holds no token.
  if (!svc::buildSyncBody(body, list, std::span(pairs, n)) ||
      !svc::buildSync(config, m.endpoint(), list, *token, body.view())) {
    m.vocabularyNote.set(list == svc::SyncList::snippets ? "Those snippets are too long to send"
                                                         : "That list is too long to send");
    return;
  }
  m.vocabularyNote.clear();
  runCurl(fx, kSpawnSync, config.view(), syncAnsweredMsg);
}

}  // namespace

void syncDictionary(Model& m, Fx& fx) { syncList(m, fx, svc::SyncList::dictionary); }
void syncSnippets(Model& m, Fx& fx) { syncList(m, fx, svc::SyncList::snippets); }
void syncProfiles(Model& m, Fx& fx) { syncList(m, fx, svc::SyncList::profiles); }

// The drafts are cleared only when the term was taken. A refused one stays in the fields for the
// user to correct, and nothing is sent.
void addTerm(Model& m, Fx& fx) {
  if (!vocab::addTerm(m.terms, m.termDraft.view(), m.soundsLikeDraft.view())) return;
  m.termDraft.clear();
  m.soundsLikeDraft.clear();
  syncDictionary(m, fx);
}

void addSnippet(Model& m, Fx& fx) {
  if (!vocab::addSnippet(m.snippets, m.triggerDraft.view(), m.expansionDraft.view())) return;
  m.triggerDraft.clear();
  m.expansionDraft.clear();
  syncSnippets(m, fx);
}

void pinLastApp(Model& m, Fx& fx) {
  if (!vocab::pin(m.profiles, m.lastAppName.view())) return;
  syncProfiles(m, fx);
}

// Judges the sync by how curl ended and doesn't parse the answer, unlike the device requests. A
// refusal here therefore changes only the note and never leads to a new registration.
void onSyncAnswered(Model& m, const Msg& msg) {
  const auto reason = static_cast<ExitReason>(msg.reason);
  if (reason == ExitReason::cancelled) return;
  if (curlDidNotRun(reason)) {
    m.vocabularyNote.set("Saved on this machine. Could not reach Wrenly to share it.");
  } else if (reason == ExitReason::exited && msg.exitCode == 0) {
    m.vocabularyNote.clear();
  } else {
    m.vocabularyNote.set("Saved on this machine. Wrenly refused the update.");
  }
}

// --- status lines -----------------------------------------------------------------------

std::string_view statusLines(Model& m, std::span<char, kStatusLinesBytes> out) {
  // Compares three groups with what was last reported and writes one JSON line for each group that
  // changed, always with all of its fields. If only the vocabulary note changed to Hi, the result
  // is {"vocabulary":"note","note":"Hi"} and a line break. The reported copies are updated while
  // the text is built, so a second call without changes returns nothing, and the caller must put
  // out what it gets. The result is a view into `out`.
  const bool account = m.hasToken != m.reportedHasToken || m.accountState != m.reportedAccountState ||
                       m.accountNote.view() != m.reportedAccountNote.view();
  const bool vocabulary = m.vocabularyNote.view() != m.reportedVocabularyNote.view();
  const bool session = m.sessionState != m.reportedSessionState || m.statusText.view() != m.reportedStatusText.view() ||
                       m.errorText.view() != m.reportedErrorText.view();
  if (!account && !vocabulary && !session) return {};
  vorlin::ByteWriter w(out.data(), out.size());
  if (account) {
    (void)w.write("{\"account\":\"");
    (void)w.write(accountStateName(m.accountState));
    (void)w.write(m.hasToken ? "\",\"has_token\":true" : "\",\"has_token\":false");
    writeNoteField(w, "note", m.accountNote.view());
    (void)w.write("}\n");
    m.reportedHasToken = m.hasToken;
    m.reportedAccountState = m.accountState;
    m.reportedAccountNote.set(m.accountNote.view());
  }
  if (vocabulary) {
    (void)w.write("{\"vocabulary\":\"note\"");
    writeNoteField(w, "note", m.vocabularyNote.view());
    (void)w.write("}\n");
    m.reportedVocabularyNote.set(m.vocabularyNote.view());
  }
  if (session) {
    (void)w.write("{\"session\":\"");
    (void)w.write(sessionStateName(m.sessionState));
    (void)w.write("\"");
    writeNoteField(w, "status", m.statusText.view());
    writeNoteField(w, "error", m.errorText.view());
    (void)w.write("}\n");
    m.reportedSessionState = m.sessionState;
    m.reportedStatusText.set(m.statusText.view());
    m.reportedErrorText.set(m.errorText.view());
  }
  return w.view();
}

// Lines from one call go out in a single write, and no change means no write at all. The write's
// result is ignored, so trouble on standard output doesn't disturb the app.
void reportChanges(Model& m) {
  char lines[kStatusLinesBytes];
  const std::string_view text = statusLines(m, lines);
  if (!text.empty()) (void)vorlin::writeAllFd(STDOUT_FILENO, text, false);
}

}  // namespace wrenly::main
