#pragma once
// The app's wire format toward its online service. Every exchange is one run
// of `curl -q --config -`: the whole request is written as a curl
// configuration on curl's standard input (so no secret ever appears on a
// command line) and the service's answer is read from its standard output.
// This file builds those configurations and their JSON bodies into fixed
// buffers, and reads the answers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/root/json_reader.hpp"

namespace wrenly::core::service {

namespace json = vorlin::json;

// Bytes appended and nothing past the capacity. Every writer reports
// whether everything it was asked to append went in whole; a piece that
// does not fit leaves its longest prefix that does not end inside a UTF-8
// character, so a cut buffer is still valid text.
template <size_t N>
struct RequestBuffer {
  static constexpr size_t kCapacity = N;
  uint64_t length = 0;
  char bytes[N];

  [[nodiscard]] std::string_view view() const noexcept { return {bytes, static_cast<size_t>(length)}; }
  void clear() noexcept { length = 0; }
};

// The buffers in use, by what they hold.
inline constexpr size_t kRegistrationBodyBytes = 1024;
inline constexpr size_t kShortConfigBytes = 2048;  // registration and account status
inline constexpr size_t kMetadataBytes = 16384;
inline constexpr size_t kSyncBytes = 24576;  // each list body and each list configuration
inline constexpr size_t kDictationConfigBytes = 40960;
using RegistrationBody = RequestBuffer<kRegistrationBodyBytes>;
using ShortConfig = RequestBuffer<kShortConfigBytes>;
using Metadata = RequestBuffer<kMetadataBytes>;
using SyncBuffer = RequestBuffer<kSyncBytes>;
using DictationConfig = RequestBuffer<kDictationConfigBytes>;

// The command of every request; "-q" comes first so that the user's own
// ~/.curlrc cannot add to (or break) the request.
inline constexpr std::array<std::string_view, 4> kCurlCommand = {"curl", "-q", "--config", "-"};
// Answers may be long (a big vocabulary echoed back, two 8 KiB texts).
inline constexpr uint64_t kMaxAnswerBytes = 262144;

inline constexpr std::string_view kAppVersion = "0.1.0";
inline constexpr std::string_view kProduct = "voice";

// --- the device token
// Read into a buffer of this size before each request that needs it.
inline constexpr size_t kTokenBytes = 1024;
// A token the app accepts and sends: 1..1023 bytes of letters, digits and
// "-._~+/=" (the base64 and URL-safe alphabets), so that it can never carry
// a quote or a line break into a configuration.
[[nodiscard]] bool isAcceptableToken(std::string_view token) noexcept;

// --- where requests go
// The HTTPS base address built into the app; `WRENLY_SERVICE_BASE_URL` at
// build time overrides it.
#ifdef WRENLY_SERVICE_BASE_URL
inline constexpr std::string_view kDefaultBaseAddress = WRENLY_SERVICE_BASE_URL;
#else
inline constexpr std::string_view kDefaultBaseAddress = "https://api.wrenly.app";
#endif
inline constexpr uint32_t kRequestSeconds = 20;
inline constexpr uint32_t kDictationSeconds = 180;
inline constexpr uint32_t kMaxOverrideSeconds = 180;
inline constexpr size_t kBaseAddressBytes = 256;

struct Endpoint {
  std::string_view base = kDefaultBaseAddress;  // scheme and host, no trailing slash
  uint32_t maxSeconds = 0;                      // 0: 20 s per request, 180 s for dictation
};

// "https://", a host of letters, digits, "-" and "." (not starting or ending
// with either), an optional ":" and port 1..65535, nothing else, at most 255
// bytes.
[[nodiscard]] bool isValidBaseAddress(std::string_view address) noexcept;
// 1..180 as plain decimal digits; 0 for anything else.
[[nodiscard]] uint32_t parseMaxSeconds(std::string_view text) noexcept;

// --- writers (each appends and answers the fit flag)
namespace detail {
struct Span {
  char* bytes;
  uint64_t* length;
  size_t capacity;
};
template <size_t N>
Span of(RequestBuffer<N>& b) noexcept {
  return {b.bytes, &b.length, N};
}
bool appendRaw(Span b, std::string_view text) noexcept;
bool appendJsonEscaped(Span b, std::string_view value) noexcept;
bool appendConfigQuoted(Span b, std::string_view value) noexcept;
bool appendJsonField(Span b, std::string_view name, std::string_view value, bool more) noexcept;
}  // namespace detail

template <size_t N>
bool appendRaw(RequestBuffer<N>& b, std::string_view text) noexcept {
  return detail::appendRaw(detail::of(b), text);
}
// A double quote, the name (a constant, copied as it is), `":"`, the value
// escaped by the JSON rule, then `",` when `more` is set, else `"`.
// JSON escaping: `"` and `\` get a backslash; tab, LF and CR are \t, \n, \r;
// every other byte below 0x20 is \u00xx (lower-case hex); every other byte
// (0x7F and the bytes of multi-byte characters) is copied.
template <size_t N>
bool appendJsonField(RequestBuffer<N>& b, std::string_view name, std::string_view value, bool more) noexcept {
  return detail::appendJsonField(detail::of(b), name, value, more);
}
// The value quoted for the inside of a configuration line's double quotes:
// `"` and `\` get a backslash, tab, LF and CR are written \t, \n, \r, so no
// value can end its line. Any other byte below 0x20 is refused: nothing of
// it is written and the answer is false.
template <size_t N>
bool appendCurlQuoted(RequestBuffer<N>& b, std::string_view text) noexcept {
  return detail::appendConfigQuoted(detail::of(b), text);
}
// The address line for `path` and the POST method line.
bool appendUrl(ShortConfig& b, const Endpoint& endpoint, std::string_view path) noexcept;
// `data = "`, the body quoted, `"` and a line feed.
bool appendJsonBody(ShortConfig& b, std::string_view body) noexcept;

// --- the four requests (each answers whether the request fits whole; a
// request that does not is not sent)
// POST /v1/devices: install id, product, platform, app version, empty name.
bool buildRegistration(RegistrationBody& body, ShortConfig& config, const Endpoint& endpoint,
                       std::string_view installId, std::string_view platform) noexcept;
// GET /v1/me with the bearer token.
bool buildAccountStatus(ShortConfig& config, const Endpoint& endpoint, std::string_view token) noexcept;

enum class SyncList : uint8_t { dictionary = 0, snippets = 1, profiles = 2 };
[[nodiscard]] std::string_view syncPath(SyncList list) noexcept;
// One entry of a list body: dictionary (term, heard-as form, written only
// when not empty), snippets (trigger, expansion), profiles (app key, style
// name).
struct EntryPair {
  std::string_view first, second;
};
bool buildSyncBody(SyncBuffer& body, SyncList list, std::span<const EntryPair> entries) noexcept;
// PUT of one whole list.
bool buildSync(SyncBuffer& config, const Endpoint& endpoint, SyncList list, std::string_view token,
               std::string_view body) noexcept;

struct DictationContext {
  std::string_view appName, windowTitle, language, selectedText;
  bool format = false;     // the clean-up setting
  bool keepAudio = false;  // the keep-audio setting
};
// The metadata object, always well formed: when a member does not fit, it
// is cut back to the end of the last complete member and closed. Answers
// whether every member went in.
bool buildMetadata(Metadata& out, const DictationContext& context) noexcept;
// POST /v1/voice/dictate with the recording file and the metadata.
bool buildDictation(DictationConfig& config, const Endpoint& endpoint, std::string_view token,
                    std::string_view recordingPath, std::string_view metadata) noexcept;

// --- answers
// Why an answer could not be read at all (`none` when it could).
enum class AnswerFault : uint8_t { none = 0, Empty = 1, NotJson = 2 };

// The service's error object: the root's "error" member, an object with the
// string members "code" and "message" (a missing or non-string member is
// empty).
struct ServiceError {
  std::string_view code, message;
};
[[nodiscard]] ServiceError readError(const json::Value& root) noexcept;

// The answer of a registration or an account-status request. The texts
// point into the scratch area and live until its next parse.
struct AccountAnswer {
  AnswerFault fault = AnswerFault::none;
  std::string_view token, errorCode, errorMessage;
};
void parseSession(AccountAnswer& out, std::string_view answer, std::span<uint8_t> scratch) noexcept;

// The dictation answer: missing or wrongly typed members read as empty or
// false.
struct DictationAnswer {
  AnswerFault fault = AnswerFault::none;
  ServiceError error{};
  std::string_view text, rawText;
  bool empty = false, isCommand = false, fellBack = false;
};
void parseDictation(DictationAnswer& out, std::string_view answer, std::span<uint8_t> scratch) noexcept;

// Overwrites, in place, the bytes of the answer's top-level "token" string
// with 'x' (the answer keeps its length), so that a copy of the answer kept
// anywhere (a session journal) carries no secret.
void maskToken(std::span<char> answer) noexcept;

}  // namespace wrenly::core::service
