/*
 * Plays a script of one-line steps against the simulated desktop and writes what the program under
 * test did, one JSON line per event, into a record file. On the environment's start, the script is
 * read and a driver thread spawned, and the starter stays blocked until the driver reaches its
 * first wait, key, sleep or quit step or the script's end. The note functions are the other
 * direction: the program's side calls them, they append to the record, and a few also move the
 * atomic flag and counters that the driver's wait steps poll. Those are changed only after the
 * line is written, so a step that saw an event can rely on its line having been attempted. A
 * failed step is reported and counted, and the script goes on with the next one.
 */
#include "standin/session_script.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>

#include "standin/accessibility.hpp"
#include "standin/application.hpp"
#include "standin/audio_input.hpp"
#include "standin/owned_bytes.hpp"
#include "standin/pasteboard.hpp"
#include "standin/session_events.hpp"
#include "vorlin/root/error_name.hpp"
#include "vorlin/root/files.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/thread.hpp"
#include "vorlin/root/utf8.hpp"

namespace vorlin::standin::session_script {
namespace {

// A script is a page of steps; anything near this size is a mistake.
constexpr size_t kMaxScriptBytes = size_t{1} << 20;
// Upper bound parseMs sets on each number it reads, ten minutes. In nanoseconds that is
// 600'000'000'000, past what 32 bits hold, so the code widens to 64 bits before it multiplies.
constexpr uint32_t kMaxSleepMs = 600000;
// The process the focus steps name as the frontmost application.
constexpr int32_t kScriptAppPid = 4242;
// The deepest large buffer on this stack is waitFile's 4096-byte path copy, beside the 256-byte
// diagnostics; the script text itself lies on the heap.
constexpr size_t kDriverStackBytes = 256u * 1024u;
constexpr size_t kDriverGuardBytes = 16u * 1024u;
// How often a wait looks again.
constexpr long kWaitPollNs = 1'000'000;

// Set by the note functions on the program's threads and polled by the driver. The two counters
// only rise until resetNotes, so a wait compares against the count it last saw and does not miss
// an event that came before the wait began.
std::atomic<bool> bound{false};
std::atomic<uint64_t> pastes{0};
std::atomic<uint64_t> windowCloses{0};
// Relaxed access is enough throughout: the number stands alone and publishes no other data.
std::atomic<uint32_t> waitMs{kWaitTimeoutMs};

// The record: one descriptor, each line one write under the lock, so lines
// from any thread never interleave.
std::mutex recordLock;
// -1 while no record is open; every write to the record tests this under the lock.
int recordFd = -1;  // under recordLock
// A cheap test without the lock, so that notes skip building a line nobody will keep. It may be
// out of date a moment later, which is why writeRecord looks at recordFd again.
std::atomic<bool> recording{false};
// Faces registered before the process's record first opened, written first
// into it.
struct EarlyFont {
  // Kept as plain numbers and turned into JSON only when the record opens.
  uint64_t id = 0, bytes = 0, token = 0;
};
vorlin::FixedVector<EarlyFont, 16> earlyFonts{};  // under recordLock
// Stays true after closeRecord: a second record does not repeat the early faces, and a face noted
// between two records is not kept.
bool recordOpenedOnce = false;                    // under recordLock

// The monotonic clock does not jump when the wall clock is set, so deadlines built on it hold.
uint64_t monotonicNs() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Sleeps until a fixed point in time rather than for a span, so a signal that interrupts the sleep
// resumes it without making it longer.
void sleepNs(uint64_t ns) noexcept {
  const uint64_t until = monotonicNs() + ns;
  // For example, until = 5'250'000'000 gives 5 seconds and 250'000'000 nanoseconds.
  timespec at{static_cast<time_t>(until / 1'000'000'000u), static_cast<long>(until % 1'000'000'000u)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

// A growing line of JSON. A failed allocation spoils the line, which is
// then not written at all rather than cut.
class JsonLine {
 public:
  JsonLine() = default;
  // The destructor frees data_, so a copy would free the same block twice.
  JsonLine(const JsonLine&) = delete;
  JsonLine& operator=(const JsonLine&) = delete;
  ~JsonLine() { std::free(data_); }

  // Once an append has failed, later ones do nothing. Callers can therefore build a whole line
  // unchecked and ask ok() once at the end.
  void raw(std::string_view s) noexcept {
    if (failed_ || s.empty()) return;
    if (size_ + s.size() > capacity_) {
      // Doubles until the new bytes fit, starting from 256. With 250 bytes held in 256 and 600 to
      // add, 850 are needed: 512 is too small, so 1024 is taken.
      size_t want = capacity_ < 256 ? 256 : capacity_ * 2;
      while (want < size_ + s.size()) want *= 2;
      char* grown = static_cast<char*>(std::realloc(data_, want));
      // A failed realloc leaves the old block valid; data_ still points to it and the destructor
      // frees it.
      if (grown == nullptr) {
        failed_ = true;
        return;
      }
      data_ = grown;
      capacity_ = want;
    }
    std::memcpy(data_ + size_, s.data(), s.size());
    size_ += s.size();
  }

  // A JSON string literal for any bytes: the JSON escapes, other control
  // bytes and DEL as \u00xx, whole UTF-8 sequences as they are, and each
  // byte that belongs to no valid sequence as U+FFFD, so that the line
  // stays valid UTF-8 and valid JSON whatever the text held.
  void string(std::string_view s) noexcept {
    static constexpr char kHex[] = "0123456789abcdef";
    raw("\"");
    // Plain bytes are not copied one at a time: i runs ahead, and the stretch from run to i is
    // flushed only at a byte that needs escaping and at the end. For a"b the run a is copied, then
    // the escaped quote, run becomes 2, and b follows after the loop.
    size_t run = 0;  // start of the bytes copied as they are
    size_t i = 0;
    while (i < s.size()) {
      const auto c = static_cast<uint8_t>(s[i]);
      if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
        ++i;
        continue;
      }
      // A sequence that decodes joins the current run whole. One that does not falls through to
      // the switch with i still on its first byte.
      if (c >= 0x80) {
        const size_t n = utf8::stepLength(s, i);
        if (utf8::decode(s.substr(i, n))) {
          i += n;
          continue;
        }
      }
      raw(s.substr(run, i - run));
      switch (c) {
        case '"':
          raw("\\\"");
          break;
        case '\\':
          raw("\\\\");
          break;
        case '\n':
          raw("\\n");
          break;
        case '\r':
          raw("\\r");
          break;
        case '\t':
          raw("\\t");
          break;
        default:
          if (c >= 0x80) {
            raw("\\ufffd");
          } else {
            const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            raw({esc, 6});
          }
      }
      // Moves on by one byte even after a bad sequence, so that each byte behind it gets its own
      // check and good text following the damage is kept.
      ++i;
      run = i;
    }
    raw(s.substr(run));
    raw("\"");
  }

  // The 32 characters hold every 64-bit integer, which takes at most 20 with its sign, so the
  // error code of to_chars is not looked at.
  template <class T>
  void number(T v) noexcept {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    raw({buf, static_cast<size_t>(r.ptr - buf)});
  }

  // Must come first on a line: it writes the opening brace and the first member, which is why
  // member() can put a comma before its name every time. Each member() is followed by exactly one
  // value, and end() closes the line.
  void begin(std::string_view event) noexcept {
    raw("{\"event\":");
    string(event);
  }
  void member(std::string_view name) noexcept {
    raw(",");
    string(name);
    raw(":");
  }
  // The newline belongs to the line, so it goes out in the same write as the rest.
  void end() noexcept { raw("}\n"); }

  [[nodiscard]] bool ok() const noexcept { return !failed_; }
  [[nodiscard]] std::string_view view() const noexcept { return {data_ != nullptr ? data_ : "", size_}; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool failed_ = false;
};

// Shared by noteFont and by the replay in openRecord, so early and later faces have the same form.
void fontLine(JsonLine& line, const EarlyFont& f) noexcept {
  line.begin("font");
  line.member("id");
  line.number(f.id);
  line.member("bytes");
  line.number(f.bytes);
  line.member("token");
  line.number(f.token);
  line.end();
}

// Takes recordLock itself, and the mutex is not recursive: code that already holds the lock, as in
// noteFont and openRecord, has to write to the descriptor directly.
void writeRecord(const JsonLine& line) noexcept {
  if (!line.ok()) return;
  const std::string_view bytes = line.view();
  std::lock_guard<std::mutex> hold(recordLock);
  // The record may have been closed after the caller saw `recording` true.
  if (recordFd < 0) return;
  // A record that cannot be written (a full disk) costs the line, never the
  // program.
  (void)!write(recordFd, bytes.data(), bytes.size());
}

// One diagnostic line, built in place: hostile text is shown shortened and
// with every byte outside printable ASCII as \xNN, so that a line stays one
// line on a terminal.
class Diagnostic {
 public:
  // Text beyond the room left is cut without notice: with 250 bytes held, adding 10 keeps the
  // first 5. Callers need no length checks of their own.
  void add(std::string_view s) noexcept {
    const size_t room = kRoom - size_;
    const size_t n = s.size() < room ? s.size() : room;
    std::memcpy(buf_ + size_, s.data(), n);
    size_ += n;
  }
  void add(uint64_t v) noexcept {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    add({digits, static_cast<size_t>(r.ptr - digits)});
  }
  // `shown` counts bytes of the input, not characters written: 40 bytes can become 160 characters
  // when each turns into \xNN. Quotes and backslashes are escaped too, as \x22 and \x5c, so the
  // text's end stays plain to see.
  void quoted(std::string_view s, size_t shown = 40) noexcept {
    static constexpr char kHex[] = "0123456789abcdef";
    add("\"");
    for (size_t i = 0; i < s.size() && i < shown; ++i) {
      const auto c = static_cast<uint8_t>(s[i]);
      if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
        const char one = static_cast<char>(c);
        add({&one, 1});
      } else {
        const char esc[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
        add({esc, 4});
      }
    }
    // Dots after the closing quote tell that the text was longer than what is shown.
    add(s.size() > shown ? "\"..." : "\"");
  }
  // Writes the line with its newline in one write.
  void emit(std::FILE* to) noexcept {
    // Uses the byte kRoom leaves free, so even a full line gets its newline. A Diagnostic is
    // therefore emitted once and not added to afterwards.
    buf_[size_++] = '\n';
    if (to == nullptr) return;
    // A stream can lack a descriptor (one opened on memory, for instance); it is then written
    // through stdio. With a descriptor, the flush comes first so that output buffered earlier
    // stays ahead of the direct write.
    const int fd = fileno(to);
    if (fd >= 0) {
      std::fflush(to);
      (void)!write(fd, buf_, size_);
    } else {
      std::fwrite(buf_, 1, size_, to);
      std::fflush(to);
    }
  }

 private:
  static constexpr size_t kRoom = 255;  // one byte stays for the newline
  char buf_[kRoom + 1];
  size_t size_ = 0;
};

// Hands the starter back control once the leading steps ran.
struct StartGate {
  std::mutex lock;
  std::condition_variable opened;
  // Guarded by lock. The starter waits with this as its condition, so a gate opened before the
  // wait begins is not missed.
  bool open = false;
};
StartGate startGate;

// Takes the pointer by reference and clears it, so repeated calls do nothing. The driver's null
// gate_ then also means that nobody is blocked on the leading steps any more, which clipboard()
// relies on.
void openGate(StartGate*& gate) noexcept {
  if (gate == nullptr) return;
  std::lock_guard<std::mutex> hold(gate->lock);
  gate->open = true;
  gate->opened.notify_all();
  gate = nullptr;
}

// A clipboard write handed to the main queue. The step waits for it; when
// the wait gives up, the block still owns its half and writes nothing.
struct ClipboardWrite {
  // One half for the waiting step, one for the queued block; whoever lets go last deletes the
  // object.
  std::atomic<int> owners{2};
  OwnedBytes text;
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;       // under lock
  bool abandoned = false;  // under lock
};

// Acquire-release ordering makes everything the other owner did to the object happen before the
// delete.
void releaseWrite(ClipboardWrite* w) noexcept {
  if (w->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) delete w;
}

void writePasteboard(std::string_view text) noexcept {
  Pasteboard& board = Pasteboard::general();
  board.clearContents();
  (void)board.setString(kPasteboardTypeString, text);
}

void runClipboardWrite(void* context) noexcept {
  auto* w = static_cast<ClipboardWrite*>(context);
  {
    // The pasteboard is written with the lock held. A step whose wait runs out must retake this
    // lock first, so it finds the write either finished or not begun, and its `abandoned` cannot
    // arrive halfway.
    std::lock_guard<std::mutex> hold(w->lock);
    if (!w->abandoned) writePasteboard(w->text.view());
    w->done = true;
    w->finished.notify_all();
  }
  // Outside the inner scope on purpose: this may delete the object, and its mutex must be unlocked
  // by then.
  releaseWrite(w);
}

// The block's other ending: it writes nothing but still marks the write done and gives up the
// block's half. The waiting step wakes at once and does not count a timeout.
void dropClipboardWrite(void* context) noexcept {
  auto* w = static_cast<ClipboardWrite*>(context);
  {
    std::lock_guard<std::mutex> hold(w->lock);
    w->done = true;
    w->finished.notify_all();
  }
  releaseWrite(w);
}

// The whole text must be a number: from_chars takes no sign or leading space for an unsigned type,
// "12x" is refused because parsing stops before the end, and 600001 is over the limit. `least` is
// 0 for steps and 1 for the wait time, where setWaitTimeoutMs reads 0 as a return to the default.
std::optional<uint32_t> parseMs(std::string_view s, uint32_t least) noexcept {
  uint32_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc{} || r.ptr != s.data() + s.size() || v < least || v > kMaxSleepMs) {
    return std::nullopt;
  }
  return v;
}

bool isBlank(char c) noexcept { return c == ' ' || c == '\t'; }

// The words of a step after its keyword, split at spaces and tabs.
struct Words {
  static constexpr size_t kCapacity = 4;
  std::string_view at[kCapacity];
  size_t count = 0;  // kCapacity + 1: more than fit
};

// The words are views into the line, valid as long as the script text. For example, " down  F13"
// gives count 2 with "down" and "F13".
Words splitWords(std::string_view s) noexcept {
  Words w;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isBlank(s[i])) ++i;
    if (i == s.size()) break;
    const size_t start = i;
    while (i < s.size() && !isBlank(s[i])) ++i;
    // The fifth word sets count to 5, which matches none of the exact counts the steps ask for, so
    // an overlong step is refused rather than cut to four words.
    if (w.count == Words::kCapacity) {
      w.count = Words::kCapacity + 1;
      break;
    }
    w.at[w.count++] = s.substr(start, i - start);
  }
  return w;
}

// Plays steps on the thread that calls run(). It keeps views into the script only while run() is
// under way, so the text has to outlive that call, not the object.
class Driver {
 public:
  // The seen counts start at the present totals, so pastes and closes from before this driver do
  // not satisfy its first wait.
  Driver(std::FILE* errors, StartGate* gate) noexcept
      : errors_(errors),
        gate_(gate),
        pasteSeen_(pastes.load(std::memory_order_acquire)),
        closeSeen_(windowCloses.load(std::memory_order_acquire)) {}

  // Answers how many steps failed. Blank and comment lines are counted too, so the reported
  // numbers match the script's lines.
  uint32_t run(std::string_view text) noexcept {
    uint32_t lineNumber = 0;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      // The last line needs no newline; `at` then lands past the end and the loop stops.
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(at, end - at);
      at = end + 1;
      ++lineNumber;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      step(lineNumber, line);
    }
    // A script made only of setting steps has not opened the gate by now, and the starter would
    // wait forever without this.
    openGate(gate_);
    return failures_;
  }

 private:
  void report(Diagnostic& d) noexcept {
    ++failures_;
    d.emit(errors_);
  }
  Diagnostic start(uint32_t lineNumber) noexcept {
    Diagnostic d;
    d.add("wrenly-standin: line ");
    d.add(uint64_t{lineNumber});
    d.add(": ");
    return d;
  }
  void fail(uint32_t lineNumber, std::string_view what) noexcept {
    Diagnostic d = start(lineNumber);
    d.add(what);
    report(d);
  }
  void failQuoted(uint32_t lineNumber, std::string_view what, std::string_view shown) noexcept {
    Diagnostic d = start(lineNumber);
    d.add(what);
    d.quoted(shown);
    report(d);
  }
  void failTimedOut(uint32_t lineNumber, std::string_view what, uint32_t ms) noexcept {
    Diagnostic d = start(lineNumber);
    d.add(what);
    d.add(" timed out after ");
    d.add(uint64_t{ms});
    d.add(" ms");
    report(d);
  }

  // A step that is unknown or has wrong arguments does nothing except be reported.
  void step(uint32_t n, std::string_view line) noexcept {
    size_t lead = 0;
    while (lead < line.size() && isBlank(line[lead])) ++lead;
    line.remove_prefix(lead);
    if (line.empty() || line[0] == '#') return;
    size_t k = 0;
    while (k < line.size() && !isBlank(line[k])) ++k;
    const std::string_view keyword = line.substr(0, k);
    const std::string_view rest = line.substr(k);
    // Text steps take the rest of the line after one space as it is.
    const bool hasText = !rest.empty() && rest[0] == ' ';
    const std::string_view text = hasText ? rest.substr(1) : std::string_view{};
    // Both readings are prepared for every step: `words` for fixed arguments, where extra blanks
    // do not matter, and `text` for free text, where they do. After "focus-title" and two spaces,
    // the second space belongs to the title.
    const Words words = splitWords(rest);
    const std::string_view word0 = words.count >= 1 ? words.at[0] : std::string_view{};

    // Comes before the step is played: these steps wait for the program or act on it, and it
    // cannot move while its starter is blocked. The keyword alone decides, so a wait with bad
    // arguments opens the gate too.
    if (keyword == "wait" || keyword == "key" || keyword == "sleep" || keyword == "quit") openGate(gate_);

    if (keyword == "accessibility") {
      if (words.count == 1 && (word0 == "trusted" || word0 == "untrusted")) {
        accessibility::setTrusted(word0 == "trusted");
      } else {
        fail(n, "accessibility wants trusted or untrusted");
      }
    } else if (keyword == "microphone") {
      if (words.count == 1 && word0 == "granted") {
        audio_input::setAuthorization(audio_input::Authorization::authorized);
      } else if (words.count == 1 && word0 == "denied") {
        audio_input::setAuthorization(audio_input::Authorization::denied);
      } else if (words.count == 1 && word0 == "undetermined") {
        audio_input::setAuthorization(audio_input::Authorization::notDetermined);
      } else {
        fail(n, "microphone wants granted, denied or undetermined");
      }
    } else if (keyword == "mic" || keyword == "focus-app" || keyword == "focus-title" || keyword == "focus-selection" ||
               keyword == "clipboard") {
      // An empty text is accepted: the keyword with one space after it sets an empty value, while
      // the bare keyword, or one followed by a tab, is refused.
      if (!hasText) {
        Diagnostic d = start(n);
        d.quoted(keyword);
        d.add(" wants a space and its text");
        report(d);
      } else if (keyword == "mic") {
        audio_input::setSource(text);
      } else if (keyword == "focus-app") {
        accessibility::setFrontmost(kScriptAppPid, text);
      } else if (keyword == "focus-title") {
        accessibility::setFocusedWindowTitle(text);
      } else if (keyword == "focus-selection") {
        accessibility::setFocusedSelection(text);
      } else {
        clipboard(n, text);
      }
    } else if (keyword == "wait") {
      constexpr std::string_view kFile = "file ";
      // A bad number leaves this empty, and the step ends in the common message below. Zero is a
      // valid value here, since the test is for a value being present and not for its size.
      const auto audioMs = words.count == 2 && word0 == "audio" ? parseMs(words.at[1], 0) : std::nullopt;
      if (words.count == 1 && word0 == "bound") {
        waitBound(n);
      } else if (words.count == 1 && word0 == "paste") {
        waitPaste(n);
      } else if (words.count == 1 && word0 == "closed") {
        waitClosed(n);
      } else if (audioMs) {
        waitAudio(n, *audioMs);
      } else if (text.starts_with(kFile) && text.size() > kFile.size()) {
        // Uses the raw text so that a path may contain spaces: "wait file my notes.txt" waits for
        // "my notes.txt". In return, exactly one space must stand between "wait" and "file".
        waitFile(n, text.substr(kFile.size()));
      } else {
        fail(n, "wait wants bound, paste, closed, audio and milliseconds 0..600000, or file and a path");
      }
    } else if (keyword == "key") {
      if (words.count == 2 && (word0 == "down" || word0 == "up")) {
        key(n, word0 == "down", words.at[1]);
      } else {
        fail(n, "key wants down or up and a key name");
      }
    } else if (keyword == "sleep") {
      const auto ms = words.count == 1 ? parseMs(word0, 0) : std::nullopt;
      if (ms) {
        sleepNs(uint64_t{*ms} * 1'000'000u);
      } else {
        fail(n, "sleep wants milliseconds 0..600000");
      }
    } else if (keyword == "quit") {
      // Ends the program by a signal to the whole process, not by returning from the script; lines
      // after it are still played for as long as the process lives.
      if (words.count == 0) {
        (void)kill(getpid(), SIGTERM);
      } else {
        fail(n, "quit takes nothing more");
      }
    } else {
      failQuoted(n, "unknown step ", keyword);
    }
  }

  void clipboard(uint32_t n, std::string_view text) noexcept {
    // While the starter waits for the leading steps, the main thread does
    // nothing else and its queue does not run yet: write directly.
    Application* app = gate_ == nullptr ? Application::current() : nullptr;
    // Without an application there is no main queue to hand the write to either, so it is done on
    // this thread.
    if (app == nullptr) {
      writePasteboard(text);
      return;
    }
    auto* w = new (std::nothrow) ClipboardWrite;
    // Nothing has been queued yet, so the object is deleted outright here, and also after a
    // refused post, instead of giving up one half.
    if (w == nullptr || !w->text.assign(text)) {
      delete w;
      fail(n, "clipboard: out of memory");
      return;
    }
    if (!app->post(Block{runClipboardWrite, w, dropClipboardWrite})) {
      delete w;
      fail(n, "clipboard: the main queue is full");
      return;
    }
    const uint32_t ms = waitMs.load(std::memory_order_relaxed);
    bool done = false;
    {
      std::unique_lock<std::mutex> hold(w->lock);
      done = w->finished.wait_for(hold, std::chrono::milliseconds(ms), [w] { return w->done; });
      // Set under the same lock runClipboardWrite takes, so a block that runs later skips its
      // write and a step reported as timed out does not change the clipboard afterwards.
      if (!done) w->abandoned = true;
    }
    // After this the object may be gone, which is why the outcome was copied into `done`.
    releaseWrite(w);
    if (!done) failTimedOut(n, "clipboard", ms);
  }

  // Waits for `ready` the wait time, and `extraMs` more.
  template <class Ready>
  bool waitUntil(Ready ready, uint64_t extraMs = 0) noexcept {
    // With a wait time of 2000 and 500 extra, the deadline lies 2'500'000'000 ns ahead.
    const uint64_t deadline = monotonicNs() + (uint64_t{waitMs.load(std::memory_order_relaxed)} + extraMs) * 1'000'000u;
    // The condition is tested before the clock, so one that already holds succeeds without a
    // sleep, and it is looked at once more after the last sleep.
    while (!ready()) {
      if (monotonicNs() >= deadline) return false;
      sleepNs(kWaitPollNs);
    }
    return true;
  }

  void waitBound(uint32_t n) noexcept {
    // Both halves are needed: the binding can be noted before the tap's source sits in a running
    // loop, and a key pressed in between would not reach the tap.
    if (!waitUntil([] { return isBound() && session_events::liveTapCount() > 0; })) {
      failTimedOut(n, "wait bound", waitMs.load(std::memory_order_relaxed));
    }
  }

  void waitPaste(uint32_t n) noexcept {
    const uint64_t seen = pasteSeen_;
    const bool ok = waitUntil([seen] { return pasteNotes() > seen; });
    // Takes over the present count, after a timeout as well. One wait thus uses up all pastes so
    // far: if the count went from 2 to 4, this wait passes and the next one needs a fifth paste.
    pasteSeen_ = pasteNotes();
    if (!ok) failTimedOut(n, "wait paste", waitMs.load(std::memory_order_relaxed));
  }

  // Works as waitPaste does, on the count of closed windows.
  void waitClosed(uint32_t n) noexcept {
    const uint64_t seen = closeSeen_;
    const bool ok = waitUntil([seen] { return windowCloseNotes() > seen; });
    closeSeen_ = windowCloseNotes();
    if (!ok) failTimedOut(n, "wait closed", waitMs.load(std::memory_order_relaxed));
  }

  // Until something outside the program (a test, a service it started)
  // made the file.
  void waitFile(uint32_t n, std::string_view path) noexcept {
    char z[4096];
    // The path is a view into the script with no terminator, so it is copied; >= keeps one byte
    // for the zero. A zero byte inside would make access() look at a shorter path than the one
    // written.
    if (path.size() >= sizeof z || path.find('\0') != std::string_view::npos) {
      fail(n, "wait file: the path cannot be opened");
      return;
    }
    std::memcpy(z, path.data(), path.size());
    z[path.size()] = '\0';
    if (!waitUntil([&z] { return ::access(z, F_OK) == 0; })) {
      failTimedOut(n, "wait file", waitMs.load(std::memory_order_relaxed));
    }
  }

  // The microphone's running capture has delivered `ms` of audio: a hold
  // of that length as the program recorded it, however late its thread
  // began or ran. The wait time counts on top of the audio's own.
  void waitAudio(uint32_t n, uint32_t ms) noexcept {
    // Passing `ms` as the extra time keeps a long recording from using up the wait time: the
    // audio's own length is added to the deadline.
    if (!waitUntil([ms] { return audio_input::deliveredMs() >= ms; }, ms)) {
      Diagnostic d = start(n);
      d.add("wait audio ");
      d.add(uint64_t{ms});
      d.add(" timed out after ");
      d.add(uint64_t{ms} + waitMs.load(std::memory_order_relaxed));
      d.add(" ms");
      report(d);
    }
  }

  // Returns only when the key event has been delivered or swallowed, or the wait time is over, so
  // the next step starts after the taps have handled this key.
  void key(uint32_t n, bool down, std::string_view name) noexcept {
    const auto vk = session_events::virtualKeyForName(name);
    if (!vk) {
      failQuoted(n, "unknown key name ", name);
      return;
    }
    const uint64_t sequence = down ? session_events::pressKey(*vk) : session_events::releaseKey(*vk);
    const uint32_t ms = waitMs.load(std::memory_order_relaxed);
    if (!session_events::waitProcessed(sequence, ms)) {
      Diagnostic d = start(n);
      d.add(down ? "key down " : "key up ");
      d.quoted(name);
      d.add(" timed out after ");
      d.add(uint64_t{ms});
      d.add(" ms");
      report(d);
    }
  }

  std::FILE* errors_;
  // Null when run without a starter, and from the moment the gate was opened.
  StartGate* gate_;
  uint64_t pasteSeen_;
  uint64_t closeSeen_;
  uint32_t failures_ = 0;
};

// A line about the process run itself (not a script line) on stderr.
void reportSetup(std::string_view what, std::string_view path, std::string_view why) noexcept {
  Diagnostic d;
  d.add("wrenly-standin: ");
  d.add(what);
  d.add(" ");
  d.quoted(path, 160);
  d.add(": ");
  d.add(why);
  d.emit(stderr);
}

// Leaves the script in `out` and answers true, or reports one reason on stderr and answers false.
bool readScript(std::string_view path, OwnedBytes& out) noexcept {
  const auto opened = root::openRegularFile(path, O_RDONLY, 0);
  if (!opened) {
    reportSetup("script", path, errorNameText(opened.error()));
    return false;
  }
  const int fd = *opened;
  struct stat st {};
  if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) > kMaxScriptBytes) {
    close(fd);
    reportSetup("script", path, "larger than 1048576 bytes");
    return false;
  }
  // One byte more than allowed, to notice a file that grew meanwhile.
  char* buf = static_cast<char*>(std::malloc(kMaxScriptBytes + 1));
  if (buf == nullptr) {
    close(fd);
    reportSetup("script", path, "out of memory");
    return false;
  }
  size_t size = 0;
  bool failed = false;
  // Reads may return less than asked, so it goes on until the end of the file. The loop stops once
  // size is one over the limit, which means the length asked for is at least 1 and a result of 0
  // really is the end.
  while (size <= kMaxScriptBytes) {
    const ssize_t got = read(fd, buf + size, kMaxScriptBytes + 1 - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failed = true;
      break;
    }
    if (got == 0) break;
    size += static_cast<size_t>(got);
  }
  close(fd);
  bool ok = false;
  if (failed) {
    reportSetup("script", path, "cannot be read");
  } else if (size > kMaxScriptBytes) {
    reportSetup("script", path, "larger than 1048576 bytes");
  } else if (!out.assign(std::string_view(buf, size))) {
    reportSetup("script", path, "out of memory");
  } else {
    ok = true;
  }
  std::free(buf);
  return ok;
}

// Answers true on every path: the value only fills the caller's static. A missing or unusable
// script is reported where there is something to say, and the program then runs without one.
bool start() noexcept {
  if (const char* ms = std::getenv("WRENLY_STANDIN_WAIT_MS"); ms != nullptr && *ms != '\0') {
    if (const auto v = parseMs(ms, 1)) {
      setWaitTimeoutMs(*v);
    } else {
      reportSetup("WRENLY_STANDIN_WAIT_MS", ms, "wants milliseconds 1..600000");
    }
  }
  // Comes before the script, so that whatever the leading steps cause to be noted already finds
  // the record open.
  openRecordFromEnvironment();
  const char* path = std::getenv("WRENLY_STANDIN_SCRIPT");
  if (path == nullptr || *path == '\0') return true;
  auto* text = new (std::nothrow) OwnedBytes;
  if (text == nullptr || !readScript(path, *text)) {
    delete text;
    return true;
  }
  // The driver outlives this call; it owns the text and ends with the script.
  auto thread = spawnThread(kDriverStackBytes, kDriverGuardBytes, [text] {
    Driver driver(stderr, &startGate);
    (void)driver.run(text->view());
    // Freed only after run() returned, because the lines it plays are views into this text.
    delete text;
  });
  if (!thread) {
    // No thread took over the text, so it is still this function's to free. Returning here also
    // avoids waiting on a gate nobody would open.
    delete text;
    reportSetup("script", path, "no thread for the driver");
    return true;
  }
  // Blocks until the leading steps ran, so permissions, focus and clipboard set at the top of the
  // script are in place before the program goes on.
  std::unique_lock<std::mutex> hold(startGate.lock);
  startGate.opened.wait(hold, [] { return startGate.open; });
  return true;
}

}  // namespace

void openRecordFromEnvironment() noexcept {
  // Once per process, like the start: a later caller (the glue after the
  // host) must not truncate what the first one began to write.
  static const bool opened = [] {
    // An unset or empty variable means no record. The outcome is kept even when opening failed, so
    // it is not tried again.
    const char* path = std::getenv("WRENLY_STANDIN_RECORD");
    return path != nullptr && *path != '\0' && openRecord(path);
  }();
  (void)opened;
}

void startFromEnvironment() noexcept {
  // A function-local static: later and concurrent callers wait for the one
  // start, and it happens once.
  static const bool started = start();
  (void)started;
}

// With no gate, clipboard steps go through the main queue whenever an application exists. A script
// with such steps therefore has to run on a thread other than the one that serves that queue, or
// the step waits for itself until it times out.
uint32_t runScript(std::string_view text, std::FILE* errors) noexcept {
  Driver driver(errors, nullptr);
  return driver.run(text);
}

void noteBinding(uint32_t code, int32_t modifiers) noexcept {
  if (recording.load(std::memory_order_acquire)) {
    JsonLine line;
    line.begin("bind");
    line.member("code");
    line.number(code);
    line.member("modifiers");
    line.number(modifiers);
    line.end();
    writeRecord(line);
  }
  // After the line, so that a script that saw the binding finds it recorded.
  bound.store(true, std::memory_order_release);
}

// Lowers the flag without writing a line, so the record shows bindings but not their removal.
void noteUnbound() noexcept { bound.store(false, std::memory_order_release); }

void notePaste(std::string_view pasteboardText) noexcept {
  if (recording.load(std::memory_order_acquire)) {
    JsonLine line;
    line.begin("paste");
    line.member("pasteboard");
    line.string(pasteboardText);
    line.end();
    writeRecord(line);
  }
  // Raised after the line is written, so a script past "wait paste" finds the paste in the record.
  pastes.fetch_add(1, std::memory_order_acq_rel);
}

// Moves no counter: no wait step depends on pasteboard writes.
void notePasteboardWrite(std::string_view text) noexcept {
  if (!recording.load(std::memory_order_acquire)) return;
  JsonLine line;
  line.begin("pasteboard");
  line.member("text");
  line.string(text);
  line.end();
  writeRecord(line);
}

void noteCapture(std::string_view path, uint64_t bytes) noexcept {
  if (!recording.load(std::memory_order_acquire)) return;
  JsonLine line;
  line.begin("capture");
  line.member("path");
  line.string(path);
  line.member("bytes");
  line.number(bytes);
  line.end();
  writeRecord(line);
}

void noteExit(std::string_view pasteboardText) noexcept {
  if (!recording.load(std::memory_order_acquire)) return;
  JsonLine line;
  line.begin("exit");
  line.member("pasteboard");
  line.string(pasteboardText);
  line.end();
  writeRecord(line);
}

void noteWindow(const WindowNote& w) noexcept {
  if (recording.load(std::memory_order_acquire)) {
    JsonLine line;
    line.begin("window");
    line.member("op");
    line.string(w.closed ? "close" : "create");
    line.member("label");
    line.string(w.label);
    line.member("title");
    line.string(w.title);
    line.member("frame");
    line.raw("[");
    for (size_t i = 0; i < 4; ++i) {
      if (i > 0) line.raw(",");
      line.number(w.frame[i]);
    }
    line.raw("]");
    // The member names as they appear in the record, each written as a JSON true or false in this
    // order.
    const std::pair<std::string_view, bool> flags[] = {{"floating", w.floating},
                                                       {"click_through", w.clickThrough},
                                                       {"activated", w.activated},
                                                       {"transparent", w.transparent}};
    for (const auto& [name, on] : flags) {
      line.member(name);
      line.raw(on ? "true" : "false");
    }
    line.end();
    writeRecord(line);
  }
  // Counted after the line is written, so a script that waits for the close
  // finds it in the record.
  if (w.closed) windowCloses.fetch_add(1, std::memory_order_acq_rel);
}

void noteTrayTitle(std::string_view shownTitle) noexcept {
  if (!recording.load(std::memory_order_acquire)) return;
  JsonLine line;
  line.begin("tray");
  line.member("title");
  line.string(shownTitle);
  line.end();
  writeRecord(line);
}

// Each entry becomes an array of tag, title, an empty string and the enabled state, such as
// [7,"Quit","",true]. A separator is written with an empty title and false, whatever its entry
// holds.
void noteTrayMenu(std::span<const StatusMenuEntry> entries) noexcept {
  if (!recording.load(std::memory_order_acquire)) return;
  JsonLine line;
  line.begin("tray_menu");
  line.member("items");
  line.raw("[");
  for (size_t i = 0; i < entries.size(); ++i) {
    const StatusMenuEntry& e = entries[i];
    line.raw(i == 0 ? "[" : ",[");
    line.number(e.tag);
    line.raw(",");
    line.string(e.separator ? std::string_view{} : e.title.view());
    // Commands stay with the runtime: the host never sees them.
    line.raw(",\"\",");
    line.raw(e.enabled && !e.separator ? "true" : "false");
    line.raw("]");
  }
  line.raw("]");
  line.end();
  writeRecord(line);
}

void noteFont(uint64_t fontId, uint64_t bytes, uint64_t token) noexcept {
  // Built without first asking `recording`, because a face noted while no record is open may still
  // have to be kept for later.
  JsonLine line;
  fontLine(line, {fontId, bytes, token});
  if (!line.ok()) return;
  // One hold covers both the test of the descriptor and the push below. Otherwise openRecord could
  // write out and clear the list in between, and this face would be left behind.
  std::lock_guard<std::mutex> hold(recordLock);
  if (recordFd >= 0) {
    (void)!write(recordFd, line.view().data(), line.view().size());
    return;
  }
  // Faces registered before the record opens (at a host's creation or the
  // glue's start): when the process names one, they wait for it.
  const char* path = std::getenv("WRENLY_STANDIN_RECORD");
  if (!recordOpenedOnce && path != nullptr && *path != '\0') (void)earlyFonts.push({fontId, bytes, token});
}

void notePresent(std::string_view view, uint64_t n, std::string_view file, uint64_t width, uint64_t height) noexcept {
  if (!recording.load(std::memory_order_acquire)) return;
  JsonLine line;
  line.begin("present");
  line.member("view");
  line.string(view);
  line.member("n");
  line.number(n);
  line.member("file");
  line.string(file);
  line.member("width");
  line.number(width);
  line.member("height");
  line.number(height);
  line.end();
  writeRecord(line);
}

void noteBridge(std::string_view label, std::string_view response) noexcept {
  if (!recording.load(std::memory_order_acquire)) return;
  JsonLine line;
  line.begin("bridge");
  line.member("label");
  line.string(label);
  line.member("response");
  line.string(response);
  line.end();
  writeRecord(line);
}

// The answer can be outdated once the caller acts on it; a note made after the record closed is
// simply dropped.
bool recordOpen() noexcept { return recording.load(std::memory_order_acquire); }

void notePacket(const PacketNote& packet) noexcept {
  if (!recording.load(std::memory_order_acquire)) return;
  JsonLine line;
  line.begin("packet");
  line.member("label");
  line.string(packet.label);
  line.member("load_action");
  line.number(packet.loadAction);
  line.member("generation");
  line.number(packet.generation);
  line.member("commands");
  line.number(packet.commands);
  line.member("bytes");
  line.number(packet.bytes);
  line.member("answer");
  line.number(packet.answer);
  line.end();
  writeRecord(line);
}

void noteAccessibility(std::string_view label, uint64_t hash, std::span<const uint64_t> ids) noexcept {
  if (!recording.load(std::memory_order_acquire)) return;
  static constexpr char kHex[] = "0123456789abcdef";
  char hex[16];
  // Takes the hash four bits at a time from the top: i = 0 shifts by 60, i = 15 by 0. A hash of
  // 0x1f comes out as fourteen zeros and then 1f, so the text is always 16 characters long.
  for (size_t i = 0; i < 16; ++i) hex[i] = kHex[(hash >> (60 - 4 * i)) & 15];
  JsonLine line;
  line.begin("a11y");
  line.member("label");
  line.string(label);
  line.member("count");
  line.number(ids.size());
  line.member("hash");
  line.string({hex, sizeof hex});
  line.member("ids");
  line.raw("[");
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) line.raw(",");
    line.number(ids[i]);
  }
  line.raw("]");
  line.end();
  writeRecord(line);
}

void noteCursor(std::string_view label, int32_t kind) noexcept {
  if (!recording.load(std::memory_order_acquire)) return;
  JsonLine line;
  line.begin("cursor");
  line.member("label");
  line.string(label);
  line.member("kind");
  line.number(kind);
  line.end();
  writeRecord(line);
}

// Each item becomes an array of id, label, enabled and separator, such as [3,"Copy",true,false].
// Unlike in the tray menu, a separator keeps its label and enabled state as given.
void noteContextMenu(std::string_view label, uint64_t token, std::span<const ContextMenuNoteItem> items) noexcept {
  if (!recording.load(std::memory_order_acquire)) return;
  JsonLine line;
  line.begin("context_menu");
  line.member("label");
  line.string(label);
  line.member("token");
  line.number(token);
  line.member("items");
  line.raw("[");
  for (size_t i = 0; i < items.size(); ++i) {
    const ContextMenuNoteItem& item = items[i];
    line.raw(i > 0 ? ",[" : "[");
    line.number(item.itemId);
    line.raw(",");
    line.string(item.label);
    line.raw(item.enabled ? ",true" : ",false");
    line.raw(item.separator ? ",true]" : ",false]");
  }
  line.raw("]");
  line.end();
  writeRecord(line);
}

// The acquire loads pair with the release side of the notes, so a thread that sees the new value
// also sees what the noting thread did before it.
bool isBound() noexcept { return bound.load(std::memory_order_acquire); }
uint64_t pasteNotes() noexcept { return pastes.load(std::memory_order_acquire); }
uint64_t windowCloseNotes() noexcept { return windowCloses.load(std::memory_order_acquire); }

// 0 brings back the default, so no caller can set a wait time of nothing.
void setWaitTimeoutMs(uint32_t ms) noexcept { waitMs.store(ms == 0 ? kWaitTimeoutMs : ms, std::memory_order_relaxed); }
uint32_t waitTimeoutMs() noexcept { return waitMs.load(std::memory_order_relaxed); }

// Closes the record in use before trying the new path, so after a failure no record is open at
// all. closeRecord takes recordLock, which is why the lock is taken here only afterwards.
bool openRecord(std::string_view path) noexcept {
  closeRecord();
  // O_TRUNC starts the record empty and O_APPEND puts each line at the file's end. O_NONBLOCK
  // keeps the open from hanging on a pipe without a reader, and O_NOFOLLOW refuses a symbolic link
  // as the last part of the path.
  const auto opened =
      root::openRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (!opened) {
    reportSetup("record", path, errorNameText(opened.error()));
    return false;
  }
  std::lock_guard<std::mutex> hold(recordLock);
  recordFd = *opened;
  if (!recordOpenedOnce) {
    // Written before `recording` is raised and with the lock held throughout, so no other line can
    // come ahead of the early faces.
    for (const EarlyFont& f : earlyFonts) {
      JsonLine line;
      fontLine(line, f);
      if (line.ok()) (void)!write(recordFd, line.view().data(), line.view().size());
    }
    earlyFonts.clear();
    recordOpenedOnce = true;
  }
  recording.store(true, std::memory_order_release);
  return true;
}

void closeRecord() noexcept {
  std::lock_guard<std::mutex> hold(recordLock);
  // Lowered first, so new notes stop early; one already past that test finds the descriptor at -1
  // once it gets the lock.
  recording.store(false, std::memory_order_release);
  if (recordFd >= 0) close(recordFd);
  recordFd = -1;
}

// For use between scripts, not during one: a driver keeps the counts it has seen. One that had
// seen 3 pastes would need four new ones after a reset to 0 before its next wait passes.
void resetNotes() noexcept {
  bound.store(false, std::memory_order_release);
  pastes.store(0, std::memory_order_release);
  windowCloses.store(0, std::memory_order_release);
}

}  // namespace vorlin::standin::session_script
