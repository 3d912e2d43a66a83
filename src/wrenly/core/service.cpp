/*
 * Writes the requests to the service as curl configuration text and reads the JSON answers. The
 * build functions clear their output and chain appends with &&, so the first piece that fails ends
 * the writing and gives false; buildMetadata alone then repairs its text into a closed object.
 * Text values go through one escaping loop, and a JSON body goes through it twice, once for its
 * members and once for the configuration line around it. Answers are parsed into the caller's
 * scratch area, whereas maskToken scans the raw bytes itself and changes them in place.
 */
#include "wrenly/core/service.hpp"

#include <charconv>
#include <cstring>

#include "wrenly/core/text.hpp"

namespace wrenly::core::service {

namespace detail {

// The length must not exceed the capacity on entry, or the unsigned room would wrap to a huge
// number. A piece that is cut still advances the length, so callers must stop at the first false:
// a shorter piece might fit after the cut and hide the gap.
bool appendRaw(Span b, std::string_view text) noexcept {
  const size_t at = static_cast<size_t>(*b.length);
  const size_t room = b.capacity - at;
  const size_t n = text.size() <= room ? text.size() : text::fitLength(text, room);
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (n > 0) std::memcpy(b.bytes + at, text.data(), n);
  *b.length = at + n;
  return n == text.size();
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The escape of one byte by the JSON rule, or empty when it is copied.
std::string_view jsonEscape(uint8_t c, char (&out)[6]) noexcept {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    default:
      break;
  }
  if (c >= 0x20) return {};
  out[0] = '\\';
  out[1] = 'u';
  out[2] = '0';
  out[3] = '0';
  out[4] = kHex[c >> 4];
  out[5] = kHex[c & 15];
  return {out, 6};
}

// Copies `value` escaping through `escape`; runs of copied bytes go in whole
// through appendRaw, so a cut never splits a character.
template <class Escape>
bool appendEscaped(Span b, std::string_view value, Escape escape) noexcept {
  // Start of the run of bytes still waiting to be copied. For a"b the loop appends a, then the
  // escape, and sets run to 2; the last append brings b.
  size_t run = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    char buf[6];
    const std::string_view e = escape(static_cast<uint8_t>(value[i]), buf);
    if (e.empty()) continue;
    if (!appendRaw(b, value.substr(run, i - run))) return false;
    // An escape can be cut in the middle when the buffer fills, for example right after its
    // backslash, so text left by a false result may not be valid JSON.
    if (!appendRaw(b, e)) return false;
    run = i + 1;
  }
  return appendRaw(b, value.substr(run));
}

}  // namespace

bool appendJsonEscaped(Span b, std::string_view value) noexcept { return appendEscaped(b, value, jsonEscape); }

// The whole value is checked before the first byte is written, so a refused value leaves the
// buffer as it was. A JSON body keeps its own escapes: a backslash and an n inside it become two
// backslashes and an n, and curl's reader takes that one layer off again.
bool appendConfigQuoted(Span b, std::string_view value) noexcept {
  // A control byte other than tab, LF and CR has no place in any request;
  // refusing it keeps curl's line reader from ever meeting one.
  for (const char ch : value) {
    const auto c = static_cast<uint8_t>(ch);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
  }
  // What is left escapes as in JSON: a quote, a backslash, tab, LF, CR.
  return appendEscaped(b, value, jsonEscape);
}

bool appendJsonField(Span b, std::string_view name, std::string_view value, bool more) noexcept {
  return appendRaw(b, "\"") && appendRaw(b, name) && appendRaw(b, "\":\"") && appendJsonEscaped(b, value) &&
         appendRaw(b, more ? "\"," : "\"");
}

}  // namespace detail

namespace {

bool isTokenByte(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '+' || c == '/' || c == '=';
}

template <size_t N>
bool addressLine(RequestBuffer<N>& b, const Endpoint& e, std::string_view path) noexcept {
  return appendRaw(b, "url = \"") && appendCurlQuoted(b, e.base) && appendCurlQuoted(b, path) && appendRaw(b, "\"\n");
}

template <size_t N>
bool bearerLine(RequestBuffer<N>& b, std::string_view token) noexcept {
  // Quoted like every other value: the token comes from outside.
  return appendRaw(b, "header = \"Authorization: Bearer ") && appendCurlQuoted(b, token) && appendRaw(b, "\"\n");
}

constexpr std::string_view kJsonType = "header = \"Content-Type: application/json\"\n";
// curl shows no progress meter but still reports errors. On an HTTP status of 400 or above it
// exits with an error and yet writes the answer's body, so the service's error object can still be
// read.
constexpr std::string_view kOptions = "silent\nshow-error\nfail-with-body\n";

template <size_t N>
bool optionsAndTime(RequestBuffer<N>& b, const Endpoint& e, uint32_t seconds) noexcept {
  // A uint32_t has at most ten decimal digits, so the conversion cannot run out of room.
  char digits[16];
  // An override on the endpoint replaces the request's own limit in both directions: with
  // maxSeconds 30, a dictation gets 30 seconds instead of 180.
  const uint32_t s = e.maxSeconds != 0 ? e.maxSeconds : seconds;
  const auto r = std::to_chars(digits, digits + sizeof digits, s);
  return appendRaw(b, kOptions) && appendRaw(b, "max-time = ") &&
         appendRaw(b, std::string_view(digits, static_cast<size_t>(r.ptr - digits))) && appendRaw(b, "\n");
}

template <size_t N>
bool bodyLine(RequestBuffer<N>& b, std::string_view body) noexcept {
  return appendRaw(b, "data = \"") && appendCurlQuoted(b, body) && appendRaw(b, "\"\n");
}

// A missing member, a member of another kind and an empty string all give an empty view, so
// callers cannot tell them apart.
std::string_view stringMember(const json::Value& object, std::string_view name) noexcept {
  const auto v = object.member(name);
  return v && v->kind() == json::Kind::string ? v->asString() : std::string_view{};
}

bool boolMember(const json::Value& object, std::string_view name) noexcept {
  const auto v = object.member(name);
  return v && v->kind() == json::Kind::boolean && v->asBool();
}

// Trims and parses an answer whose root must be an object.
AnswerFault parseRoot(json::Value& root, std::string_view answer, std::span<uint8_t> scratch) noexcept {
  const std::string_view text = text::trimmed(answer);
  if (text.empty()) return AnswerFault::Empty;
  const auto parsed = json::parse(text, scratch);
  // An array or a bare string may be valid JSON but still counts as NotJson, because the callers
  // look up members on the root. On a fault, root is left untouched.
  if (!parsed || parsed->kind() != json::Kind::object) return AnswerFault::NotJson;
  root = *parsed;
  return AnswerFault::none;
}

}  // namespace

bool isAcceptableToken(std::string_view token) noexcept {
  if (token.empty() || token.size() >= kTokenBytes) return false;
  for (const char c : token) {
    if (!isTokenByte(c)) return false;
  }
  return true;
}

bool isValidBaseAddress(std::string_view a) noexcept {
  constexpr std::string_view kScheme = "https://";
  if (a.size() >= kBaseAddressBytes || !a.starts_with(kScheme)) return false;
  a.remove_prefix(kScheme.size());
  // The scheme is already removed, so a colon found here can only begin a port. Without one,
  // substr takes the whole rest as the host, and a slash or any path then fails the character
  // check.
  const size_t colon = a.find(':');
  const std::string_view host = a.substr(0, colon);
  if (host.empty() || host.front() == '-' || host.front() == '.' || host.back() == '-' || host.back() == '.') {
    return false;
  }
  for (const char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  if (colon == std::string_view::npos) return true;
  const std::string_view port = a.substr(colon + 1);
  // At most five digits keep the value at 99999 or less, so the sum cannot overflow, and the range
  // test at the end drops 65536 and above. The leading zero rule refuses both 0 and 080.
  if (port.empty() || port.size() > 5 || port.front() == '0') return false;
  uint32_t value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

uint32_t parseMaxSeconds(std::string_view text) noexcept {
  // Three digits cannot overflow. Leading zeros are accepted, so 020 gives 20; 181 gives 0, which
  // optionsAndTime takes as no override.
  if (text.empty() || text.size() > 3) return 0;
  uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value >= 1 && value <= kMaxOverrideSeconds ? value : 0;
}

bool appendUrl(ShortConfig& b, const Endpoint& endpoint, std::string_view path) noexcept {
  return addressLine(b, endpoint, path) && appendRaw(b, "request = \"POST\"\n");
}

bool appendJsonBody(ShortConfig& b, std::string_view body) noexcept { return bodyLine(b, body); }

bool buildRegistration(RegistrationBody& body, ShortConfig& config, const Endpoint& endpoint,
                       std::string_view installId, std::string_view platform) noexcept {
  body.clear();
  config.clear();
  const bool bodyFits = appendRaw(body, "{") && appendJsonField(body, "install_id", installId, true) &&
                        appendJsonField(body, "product", kProduct, true) &&
                        appendJsonField(body, "platform", platform, true) &&
                        appendJsonField(body, "app_version", kAppVersion, true) &&
                        appendJsonField(body, "name", "", false) && appendRaw(body, "}");
  // The finished body is quoted again for its configuration line, so each of its quotes grows by a
  // backslash. A body that fits its own buffer can therefore still be too long for the
  // configuration.
  return bodyFits && appendUrl(config, endpoint, "/v1/devices") && appendRaw(config, kJsonType) &&
         appendJsonBody(config, body.view()) && optionsAndTime(config, endpoint, kRequestSeconds);
}

bool buildAccountStatus(ShortConfig& config, const Endpoint& endpoint, std::string_view token) noexcept {
  config.clear();
  // There is no request line and no data line, so curl uses its default method, GET.
  return addressLine(config, endpoint, "/v1/me") && bearerLine(config, token) &&
         optionsAndTime(config, endpoint, kRequestSeconds);
}

std::string_view syncPath(SyncList list) noexcept {
  switch (list) {
    case SyncList::dictionary:
      return "/v1/voice/dictionary";
    case SyncList::snippets:
      return "/v1/voice/snippets";
    // Any value other than the first two counts as profiles. buildSyncBody chooses its member
    // names the same way, so path and body agree.
    default:
      return "/v1/voice/app-profiles";
  }
}

bool buildSyncBody(SyncBuffer& body, SyncList list, std::span<const EntryPair> entries) noexcept {
  struct Names {
    std::string_view member, first, second;
  };
  const Names n = list == SyncList::dictionary ? Names{"terms", "term", "sounds_like"}
                  : list == SyncList::snippets ? Names{"snippets", "trigger", "expansion"}
                                               : Names{"profiles", "app_key", "style"};
  body.clear();
  bool ok = appendRaw(body, "{\"") && appendRaw(body, n.member) && appendRaw(body, "\":[");
  for (size_t i = 0; ok && i < entries.size(); ++i) {
    const EntryPair& e = entries[i];
    // A term without a heard-as form is sent with "term" alone.
    const bool second = list != SyncList::dictionary || !e.second.empty();
    // The flag second also decides the comma after the first member. A dictionary entry Wrenly
    // with no second form gives {"term":"Wrenly"}, while a snippet with an empty expansion still
    // carries "expansion":"". An empty list gives an empty array.
    ok = (i == 0 || appendRaw(body, ",")) && appendRaw(body, "{") && appendJsonField(body, n.first, e.first, second) &&
         (!second || appendJsonField(body, n.second, e.second, false)) && appendRaw(body, "}");
  }
  return ok && appendRaw(body, "]}");
}

bool buildSync(SyncBuffer& config, const Endpoint& endpoint, SyncList list, std::string_view token,
               std::string_view body) noexcept {
  config.clear();
  // A data line alone would make curl send a POST, so the method has to be named.
  return addressLine(config, endpoint, syncPath(list)) && appendRaw(config, "request = \"PUT\"\n") &&
         appendRaw(config, kJsonType) && bearerLine(config, token) && bodyLine(config, body) &&
         optionsAndTime(config, endpoint, kRequestSeconds);
}

bool buildMetadata(Metadata& out, const DictationContext& c) noexcept {
  out.clear();
  (void)appendRaw(out, "{");
  // Where the object can be closed: after the last complete member.
  uint64_t complete = out.length;
  // Drops whatever was written after the last complete member. The closing brace always has room,
  // since it takes the place of that member's comma or, with no member yet, follows the opening
  // brace.
  const auto close = [&](bool whole) {
    out.length = complete;
    (void)appendRaw(out, "}");
    return whole;
  };
  const auto member = [&](bool written) {
    // After {"app_name":"X", the length is 16 and complete becomes 15, so closing there gives
    // {"app_name":"X"}. A member whose comma did not fit counts as not written.
    if (written) complete = out.length - 1;  // before the member's trailing comma
    return written;
  };
  const auto boolMemberText = [&](std::string_view name, bool v) {
    return appendRaw(out, "\"") && appendRaw(out, name) && appendRaw(out, "\":") &&
           appendRaw(out, v ? "true," : "false,");
  };
  if (!member(appendJsonField(out, "app_name", c.appName, true)) ||
      !member(appendJsonField(out, "window_title", c.windowTitle, true)) ||
      !member(appendJsonField(out, "style", "auto", true)) ||
      !member(appendJsonField(out, "language", c.language, true)) ||
      !member(appendJsonField(out, "translate_to", "", true)) ||
      !member(appendJsonField(out, "client_version", kAppVersion, true)) ||
      !member(boolMemberText("format", c.format)) || !member(boolMemberText("keep_audio", c.keepAudio))) {
    return close(false);
  }
  // The selected text comes last because it is dropped whole when it or the final brace does not
  // fit, and the members before it survive.
  if (!appendJsonField(out, "selected_text", c.selectedText, false) || !appendRaw(out, "}")) return close(false);
  return true;
}

bool buildDictation(DictationConfig& config, const Endpoint& endpoint, std::string_view token,
                    std::string_view recordingPath, std::string_view metadata) noexcept {
  config.clear();
  // The recording part names its file in curl's quoted form, so that a ";"
  // or a quote in the path stays part of the name; the metadata part is a
  // literal string, never read as "@file" or ";headers=" by curl.
  RequestBuffer<kShortConfigBytes> part;
  part.clear();
  // The path is quoted twice: here for curl's form syntax, then by appendCurlQuoted for the
  // configuration line. A quote in the path is \" in part and \\\" in the configuration.
  const bool partFits = appendRaw(part, "audio=@\"") &&
                        detail::appendEscaped(detail::of(part), recordingPath,
                                              [](uint8_t c, char(&)[6]) -> std::string_view {
                                                // Only the quote and the backslash are escaped at
                                                // this layer. A tab passes through and is escaped by
                                                // the second one, which refuses other control bytes
                                                // and so fails the whole request.
                                                return c == '"' ? "\\\"" : c == '\\' ? "\\\\" : std::string_view{};
                                              }) &&
                        appendRaw(part, "\";type=audio/wav");
  return partFits && addressLine(config, endpoint, "/v1/voice/dictate") && appendRaw(config, "request = \"POST\"\n") &&
         bearerLine(config, token) && appendRaw(config, "form = \"") && appendCurlQuoted(config, part.view()) &&
         appendRaw(config, "\"\n") && appendRaw(config, "form-string = \"meta=") &&
         appendCurlQuoted(config, metadata) && appendRaw(config, "\"\n") &&
         optionsAndTime(config, endpoint, kDictationSeconds);
}

ServiceError readError(const json::Value& root) noexcept {
  const auto error = root.member("error");
  // Without an error object both views are empty, which parseSession takes as no error.
  if (!error || error->kind() != json::Kind::object) return {};
  return {stringMember(*error, "code"), stringMember(*error, "message")};
}

void parseSession(AccountAnswer& out, std::string_view answer, std::span<uint8_t> scratch) noexcept {
  out = {};
  json::Value root;
  out.fault = parseRoot(root, answer, scratch);
  if (out.fault != AnswerFault::none) return;
  const ServiceError e = readError(root);
  // Only a message that is not empty marks the answer as an error. The token then stays empty,
  // even if the answer holds one.
  if (!e.message.empty()) {
    out.errorCode = e.code;
    out.errorMessage = e.message;
    return;
  }
  out.token = stringMember(root, "token");
}

void parseDictation(DictationAnswer& out, std::string_view answer, std::span<uint8_t> scratch) noexcept {
  out = {};
  json::Value root;
  out.fault = parseRoot(root, answer, scratch);
  if (out.fault != AnswerFault::none) return;
  // Unlike in parseSession, an error does not end the reading: the error, the texts and the flags
  // are filled side by side, and the caller weighs them.
  out.error = readError(root);
  out.text = stringMember(root, "text");
  out.rawText = stringMember(root, "raw_text");
  out.empty = boolMember(root, "empty");
  out.isCommand = boolMember(root, "is_command");
  if (const auto cleanup = root.member("cleanup"); cleanup && cleanup->kind() == json::Kind::object) {
    out.fellBack = boolMember(*cleanup, "fell_back");
  }
}

namespace {

// A scanner over text the answer reader has accepted, or anything else:
// it never reads past the end and never needs the text to be valid, but on
// valid JSON it finds exactly the members the reader finds.
struct Scan {
  std::string_view t;
  size_t i = 0;

  [[nodiscard]] bool done() const noexcept { return i >= t.size(); }
  void space() noexcept {
    while (!done() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  }
  // Past a string whose opening quote is at `i`; false when it never ends.
  bool string() noexcept {
    // A backslash skips the byte after it, so an escaped quote does not end the string. When the
    // backslash is the last byte, i ends up one past the size, which is why done() tests with >=
    // and not ==.
    for (++i; i < t.size(); ++i) {
      if (t[i] == '\\') {
        ++i;
      } else if (t[i] == '"') {
        ++i;
        return true;
      }
    }
    return false;
  }
  // Past one value of any kind: strings and containers by their syntax,
  // anything else (numbers, literals) up to the next separator.
  bool value() noexcept {
    if (done()) return false;
    if (t[i] == '"') return string();
    if (t[i] != '{' && t[i] != '[') {
      while (!done() && t[i] != ',' && t[i] != '}' && t[i] != ']') ++i;
      // The separator itself stays unread, for the caller to check.
      return true;
    }
    // Braces and brackets share one count and are not matched by kind. The first byte is an
    // opener, so depth is at least 1 before a closer is met and cannot wrap below zero. Strings
    // are skipped whole, so a brace inside one is not counted.
    size_t depth = 0;
    while (!done()) {
      const char c = t[i];
      if (c == '"') {
        if (!string()) return false;
        continue;
      }
      ++i;
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return true;
    }
    return false;
  }
};

int hexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether the string literal `raw` (quotes included) decodes to `name`
// (ASCII): escapes of every form are decoded first, as the reader does.
bool keyIs(std::string_view raw, std::string_view name) noexcept {
  // i walks the raw bytes between the quotes, while at counts decoded characters; the two drift
  // apart at each escape.
  size_t at = 0;
  for (size_t i = 1; i + 1 < raw.size(); ++at) {
    char c = raw[i++];
    if (c == '\\') {
      if (i + 1 >= raw.size()) return false;
      const char e = raw[i++];
      if (e == 'u') {
        // All four hex digits must lie before the closing quote, the last byte of raw.
        if (i + 4 >= raw.size()) return false;
        int v = 0;
        for (int k = 0; k < 4; ++k) {
          const int d = hexDigit(raw[i++]);
          if (d < 0) return false;
          v = v * 16 + d;
        }
        if (v >= 0x80) return false;  // never part of an ASCII name
        c = static_cast<char>(v);
      } else {
        c = e == 'b' ? '\b' : e == 'f' ? '\f' : e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
      }
    }
    if (at >= name.size() || c != name[at]) return false;
  }
  // A key that is only the beginning of the name, such as tok, arrives here with at 3 and fails.
  return at == name.size();
}

}  // namespace

void maskToken(std::span<char> answer) noexcept {
  // The scanner looks at the same memory that is masked below. The writes fall only in strings it
  // has already passed, so they cannot disturb the rest of the scan.
  Scan s{std::string_view(answer.data(), answer.size())};
  s.space();
  if (s.done() || s.t[s.i] != '{') return;
  ++s.i;
  // Every top-level "token" member's string is masked, duplicates included,
  // however its name is written.
  for (;;) {
    s.space();
    if (s.done() || s.t[s.i] != '"') return;
    const size_t keyStart = s.i;
    if (!s.string()) return;
    const std::string_view key = s.t.substr(keyStart, s.i - keyStart);
    s.space();
    if (s.done() || s.t[s.i] != ':') return;
    ++s.i;
    s.space();
    const size_t valueStart = s.i;
    // Nested objects and arrays are passed over as one value, so a token member inside them is
    // never compared. A true result also means that valueStart lies inside the text.
    if (!s.value()) return;
    if (keyIs(key, "token") && s.t[valueStart] == '"' && s.i - valueStart >= 2) {
      // The span from valueStart to s.i includes both quotes: "abc" spans 5 bytes and 3 are
      // overwritten. Escapes are masked byte by byte as well, so the string stays valid and keeps
      // its length; an empty one is left as it is.
      std::memset(answer.data() + valueStart + 1, 'x', s.i - valueStart - 2);
    }
    s.space();
    // Anything but a comma ends the scan, the object's closing brace included.
    if (s.done() || s.t[s.i] != ',') return;
    ++s.i;
  }
}

}  // namespace wrenly::core::service
