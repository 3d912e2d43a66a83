// The OS, credential and clipboard namespaces of the page bridge. Every
// command reads its members in place (decoding escapes into the front of the
// result area), checks them in a fixed order, stopping at the first failure,
// and calls one platform service.
#include "vorlin/runtime/builtin_bridge.hpp"

#include <algorithm>
#include <cstring>  // explicit_bzero
#include <initializer_list>

#include "vorlin/root/json.hpp"
#include "vorlin/runtime/bridge_payload.hpp"
#include "vorlin/runtime/bridge_responses.hpp"
#include "vorlin/runtime/canvas_clipboard.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/security/root.hpp"

namespace vorlin::runtime::builtin_bridge {

namespace {

using bridge::root::BridgeErrorCode;
using bridge::root::BridgeRequest;
using bridge_payload::StringScratch;
using E = ErrorName;
using bridge_responses::after;
using bridge_responses::answerJson;
using bridge_responses::hasNul;
using Reply = bridge_responses::BuiltinReply;

// All these limits count bytes of the decoded text, and every check compares with "greater than",
// so a value exactly at its limit passes: a URL of 4096 bytes goes on, one of 4097 answers
// ExternalUrlTooLarge.
constexpr size_t kMaxUrlBytes = 4096;
constexpr size_t kMaxNotificationTitleBytes = 128;
constexpr size_t kMaxNotificationBodyBytes = 1024;
constexpr size_t kMaxPathBytes = 4096;
constexpr size_t kMaxServiceBytes = 128;
constexpr size_t kMaxAccountBytes = 256;
// Used twice: as the limit on a secret being stored and as the size of the buffer a stored secret
// is read into. The header's kSecretWorkBytes spells the same 4096 out as a number, so the two
// have to change together.
constexpr size_t kMaxSecretBytes = 4096;
constexpr size_t kMaxMimeTypeBytes = 128;
constexpr std::string_view kPlainText = "text/plain";

// Both casts only reinterpret the bytes. The result borrows the argument's memory and is valid
// only as long as that is.
[[nodiscard]] std::span<const uint8_t> bytesOf(std::string_view s) noexcept {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
[[nodiscard]] std::string_view textOf(std::span<const uint8_t> b) noexcept {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// The first of `names` that reads as a string; a later name is looked at
// only when the ones before it are absent.
[[nodiscard]] std::optional<std::string_view> firstString(std::string_view payload,
                                                          std::initializer_list<std::string_view> names,
                                                          StringScratch& scratch) noexcept {
  for (const std::string_view name : names) {
    // The test is for presence, not for content: an empty string ends the search. With "body" set
    // to "" and "message" set to "hi", the notification body is empty and "message" is never read.
    if (auto v = bridge_payload::jsonStringField(payload, name, scratch)) return v;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// OS

// "https://…" or "http://…" (exactly "http://" at 7 bytes), every byte a
// visible one: no space, control or DEL.
[[nodiscard]] bool wellFormedExternalUrl(std::string_view url) noexcept {
  if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
  return std::ranges::all_of(url, [](char c) {
    // Where char is signed, a byte of 0x80 or more would compare as negative and fail the first
    // test. As unsigned, the UTF-8 bytes of a non-ASCII letter, such as 0xC3 0xA9, pass.
    const auto b = static_cast<uint8_t>(c);
    return b > 0x20 && b != 0x7F;
  });
}

// The checks run from the cheapest to the policy: presence, length, form, then permission. The
// policy is therefore only asked about a bounded, well-formed URL, and the platform service only
// ever receives one that the policy allowed.
std::string_view openUrl(Runtime& rt, const BridgeRequest& req, StringScratch& scratch, const Reply& reply) noexcept {
  const auto url = bridge_payload::jsonStringField(req.payload, "url", scratch);
  if (!url || url->empty()) return reply.error(E::InvalidExternalUrl);
  if (url->size() > kMaxUrlBytes) return reply.error(E::ExternalUrlTooLarge);
  if (!wellFormedExternalUrl(*url)) return reply.error(E::InvalidExternalUrl);
  const auto& security = rt.options.security;
  if (!security::root::allowsExternalUrl(security.externalUrls, security.externalLinkAction, *url)) {
    return reply.error(E::NavigationDenied);
  }
  // Looked up after the policy, so a forbidden URL answers NavigationDenied even on a platform
  // that cannot open links at all.
  const auto& s = rt.options.platform.services;
  if (s.openExternalUrl == nullptr) return reply.error(E::UnsupportedService);
  return reply.done(s.openExternalUrl(s.context, *url));
}

// Too large first, then a NUL: the limits of an optional notification field.
[[nodiscard]] std::optional<ErrorName> notificationFieldError(std::string_view v, size_t limit) noexcept {
  if (v.size() > limit) return E::NotificationFieldTooLarge;
  if (hasNul(v)) return E::InvalidNotificationOptions;
  return std::nullopt;
}

// All three texts are read before the first is checked. They share one scratch, so each decoded
// text must stay in place until the service has returned; the content handed over only borrows
// them.
std::string_view showNotification(Runtime& rt, const BridgeRequest& req, StringScratch& scratch,
                                  const Reply& reply) noexcept {
  const auto title = bridge_payload::jsonStringField(req.payload, "title", scratch);
  const auto subtitle = bridge_payload::jsonStringField(req.payload, "subtitle", scratch);
  const auto body = firstString(req.payload, {"body", "message"}, scratch);
  if (!title || title->empty()) return reply.error(E::InvalidNotificationOptions);
  // A missing subtitle or body becomes an empty text, so the service cannot tell "absent" from
  // "empty". Only the title is required.
  platform::types::NotificationContent content{*title, subtitle.value_or(""), body.value_or("")};
  // The fields are checked in the order title, subtitle, body, and the first failure is the
  // answer. A title of 129 bytes beside a body holding a NUL answers NotificationFieldTooLarge.
  // The subtitle shares the title's limit.
  for (const auto& [v, limit] :
       {std::pair{content.title, kMaxNotificationTitleBytes}, std::pair{content.subtitle, kMaxNotificationTitleBytes},
        std::pair{content.body, kMaxNotificationBodyBytes}}) {
    if (const auto e = notificationFieldError(v, limit)) return reply.error(*e);
  }
  const auto& s = rt.options.platform.services;
  if (s.showNotification == nullptr) return reply.error(E::UnsupportedService);
  return reply.done(s.showNotification(s.context, content));
}

// revealPath and addRecentDocument: one path, their own two errors.
std::string_view pathCommand(Runtime& rt, const BridgeRequest& req, StringScratch& scratch, const Reply& reply,
                             Status (*service)(void*, platform::types::Text), ErrorName invalid,
                             ErrorName tooLarge) noexcept {
  const auto path = bridge_payload::jsonStringField(req.payload, "path", scratch);
  if (!path || path->empty()) return reply.error(invalid);
  // Length comes before the NUL search, so an overlong path that also holds a NUL answers the
  // too-large error.
  if (path->size() > kMaxPathBytes) return reply.error(tooLarge);
  if (hasNul(*path)) return reply.error(invalid);
  // The dispatcher passes the platform's function pointer on unchecked, so it may be null here.
  // Testing it last means a bad path is reported as such even where the service is missing.
  if (service == nullptr) return reply.error(E::UnsupportedService);
  return reply.done(service(rt.options.platform.services.context, *path));
}

// ---------------------------------------------------------------------------
// Credentials

// Too large first, then empty or holding a NUL.
[[nodiscard]] std::optional<ErrorName> credentialFieldError(std::string_view v, size_t limit) noexcept {
  if (v.size() > limit) return E::CredentialFieldTooLarge;
  if (v.empty() || hasNul(v)) return E::InvalidCredentialOptions;
  return std::nullopt;
}

// The service and account of every credential command as read.
struct CredentialMembers {
  // An empty optional means the member could not be read as a string, which differs from a present
  // but empty text. The views point into the payload or the result area and must not outlive the
  // request.
  std::optional<std::string_view> service, account;
};

// Reading is kept apart from checking so that setCredential can also read its secret before any
// limit is applied.
[[nodiscard]] CredentialMembers credentialMembers(std::string_view payload, StringScratch& scratch) noexcept {
  CredentialMembers m;
  m.service = bridge_payload::jsonStringField(payload, "service", scratch);
  m.account = bridge_payload::jsonStringField(payload, "account", scratch);
  return m;
}

// Both present and within their limits, the service checked first.
[[nodiscard]] Result<platform::types::CredentialKey> credentialKey(const CredentialMembers& m) noexcept {
  // A missing member outranks any limit: an account of 300 bytes without a service answers
  // InvalidCredentialOptions, not CredentialFieldTooLarge.
  if (!m.service || !m.account) return fail(E::InvalidCredentialOptions);
  if (const auto e = credentialFieldError(*m.service, kMaxServiceBytes)) return fail(*e);
  if (const auto e = credentialFieldError(*m.account, kMaxAccountBytes)) return fail(*e);
  return platform::types::CredentialKey{*m.service, *m.account};
}

std::string_view setCredential(Runtime& rt, const BridgeRequest& req, StringScratch& scratch,
                               const Reply& reply) noexcept {
  const CredentialMembers members = credentialMembers(req.payload, scratch);
  const auto secret = firstString(req.payload, {"secret", "value"}, scratch);
  // All three must be there before any is held against its limits.
  if (!members.service || !members.account || !secret) return reply.error(E::InvalidCredentialOptions);
  // The key goes first, then the secret: an account of 257 bytes beside an empty secret answers
  // CredentialFieldTooLarge, the account's error.
  const auto key = credentialKey(members);
  if (!key) return reply.error(key.error());
  if (const auto e = credentialFieldError(*secret, kMaxSecretBytes)) return reply.error(*e);
  const auto& s = rt.options.platform.services;
  if (s.setCredential == nullptr) return reply.error(E::UnsupportedService);
  // The secret is passed as a view. If it was decoded from escapes, its bytes are wiped by the
  // dispatcher as soon as this function has returned.
  const platform::types::Credential credential{key->service, key->account, bytesOf(*secret)};
  return reply.done(s.setCredential(s.context, credential));
}

std::string_view getCredential(Runtime& rt, const BridgeRequest& req, StringScratch& scratch, std::span<char> result,
                               const Reply& reply) noexcept {
  // The temporary members are gone after this line, but the key holds views of the payload or the
  // result area, so it stays usable.
  const auto key = credentialKey(credentialMembers(req.payload, scratch));
  if (!key) return reply.error(key.error());
  const auto& s = rt.options.platform.services;
  if (s.getCredential == nullptr) return reply.error(E::UnsupportedService);
  // The secret lands behind the decoded members and its JSON behind it, so
  // it passes only through the two areas the caller clears.
  const std::span<char> free = after(result, scratch.fill);
  const std::span<char> buffer = free.first(std::min(kMaxSecretBytes, free.size()));
  const auto got =
      s.getCredential(s.context, *key, std::span<uint8_t>(reinterpret_cast<uint8_t*>(buffer.data()), buffer.size()));
  // A credential that does not exist is a normal answer, null, and not an error. An empty one
  // reads as null too, so the page cannot tell the two apart; setCredential refuses empty secrets.
  if (!got) return got.error() == E::CredentialNotFound ? reply.ok("null") : reply.error(got.error());
  if (got->empty()) return reply.ok("null");
  // The JSON starts behind the whole buffer, not behind the bytes actually read, so escaping never
  // overwrites the secret it is reading. With 20 bytes of decoded members the buffer covers 20 to
  // 4115 and the JSON starts at 4116.
  return answerJson(reply, after(free, buffer.size()),
                    [&](ByteWriter& w) noexcept { return vorlin::root::writeJsonString(w, textOf(*got)); });
}

// Answers whether something was deleted: true after a deletion, false when there was no such
// credential. Other failures reach the page as errors.
std::string_view deleteCredential(Runtime& rt, const BridgeRequest& req, StringScratch& scratch,
                                  const Reply& reply) noexcept {
  const auto key = credentialKey(credentialMembers(req.payload, scratch));
  if (!key) return reply.error(key.error());
  const auto& s = rt.options.platform.services;
  if (s.deleteCredential == nullptr) return reply.error(E::UnsupportedService);
  const Status r = s.deleteCredential(s.context, *key);
  if (!r) return r.error() == E::CredentialNotFound ? reply.ok("false") : reply.error(r.error());
  return reply.ok("true");
}

// ---------------------------------------------------------------------------
// Clipboard

// "mimeType", else "type", else plain text.
[[nodiscard]] std::string_view mimeTypeOf(std::string_view payload, StringScratch& scratch) noexcept {
  // An empty "mimeType" counts as present, so neither "type" nor the default replaces it;
  // readClipboard then refuses it through mimeTypeError.
  return firstString(payload, {"mimeType", "type"}, scratch).value_or(kPlainText);
}

// Checks emptiness, then length, then the bytes. "text/plain;charset=utf-8" passes, while the same
// type with a space after the semicolon is refused, since 0x20 falls in the excluded range.
[[nodiscard]] std::optional<ErrorName> mimeTypeError(std::string_view type) noexcept {
  if (type.empty()) return E::InvalidClipboardOptions;
  if (type.size() > kMaxMimeTypeBytes) return E::ClipboardFieldTooLarge;
  for (const char c : type) {
    const auto b = static_cast<uint8_t>(c);
    if (b <= 0x20 || b == '\\' || b == 0x7F) return E::InvalidClipboardOptions;
  }
  return std::nullopt;
}

// The clipboard's bytes are read into the response area (a full 1 MiB,
// free until the answer is written) and their JSON is written into the
// result area behind the decoded members, so the answer is written from
// one area into the other and nothing the request still needs is
// overwritten on the way.
std::string_view readClipboardText(Runtime& rt, std::span<char> result, const Reply& reply) noexcept {
  const auto text = system_services::readClipboard(rt, reply.response);
  if (!text) return reply.error(text.error());
  // readText decodes no members, so its JSON may start at the very front of the result area.
  return answerJson(reply, result, [&](ByteWriter& w) noexcept { return vorlin::root::writeJsonString(w, *text); });
}

// The data is read into the response area and stays there while the JSON is built in the result
// area. The JSON has to start behind the decoded members because the type may itself be one of
// them and is written into the answer.
std::string_view readClipboard(Runtime& rt, const BridgeRequest& req, StringScratch& scratch, std::span<char> result,
                               const Reply& reply) noexcept {
  const std::string_view type = mimeTypeOf(req.payload, scratch);
  if (const auto e = mimeTypeError(type)) return reply.error(*e);
  const auto& s = rt.options.platform.services;
  std::string_view data;
  // The typed reader is preferred for every type. The plain text reader stands in only for "text"
  // or "text/plain"; any other type without a typed reader answers UnsupportedService.
  if (s.readClipboardData != nullptr) {
    const std::span<uint8_t> buffer(reinterpret_cast<uint8_t*>(reply.response.data()), reply.response.size());
    const auto r = s.readClipboardData(s.context, type, buffer);
    if (!r) return reply.error(r.error());
    data = textOf(*r);
  } else if ((type == "text" || type == kPlainText) && s.readClipboard != nullptr) {
    const auto r = s.readClipboard(s.context, reply.response);
    if (!r) return reply.error(r.error());
    data = *r;
  } else {
    return reply.error(E::UnsupportedService);
  }
  return answerJson(reply, after(result, scratch.fill), [&](ByteWriter& w) noexcept -> Status {
    // The type is repeated as the page asked for it, so a request for "text" answers
    // {"mimeType":"text","data":"hi"} and is not turned into "text/plain".
    VORLIN_TRY(w.write("{\"mimeType\":"));
    VORLIN_TRY(vorlin::root::writeJsonString(w, type));
    VORLIN_TRY(w.write(",\"data\":"));
    VORLIN_TRY(vorlin::root::writeJsonString(w, data));
    return w.writeByte('}');
  });
}

// The flag picks both the member order and the type. Given "data" as "a" and "text" as "b", the
// typed write takes "a" and the text write "b"; the text write also ignores any "mimeType". An
// empty text is accepted, only a missing one is refused.
std::string_view writeClipboard(Runtime& rt, const BridgeRequest& req, StringScratch& scratch, const Reply& reply,
                                bool typed) noexcept {
  const auto data = typed ? firstString(req.payload, {"data", "text", "value"}, scratch)
                          : firstString(req.payload, {"text", "data", "value"}, scratch);
  if (!data) return reply.error(E::InvalidClipboardOptions);
  // The type's own rules are the clipboard service's to apply.
  const std::string_view type = typed ? mimeTypeOf(req.payload, scratch) : kPlainText;
  return reply.done(system_services::writeClipboardData(rt, type, bytesOf(*data)));
}

}  // namespace

std::string_view dispatchOsBridgeCommand(Runtime& rt, const BridgeRequest& request, std::span<char> result,
                                         std::span<char> response) noexcept {
  const Reply reply{response, request.id};
  StringScratch scratch{result};
  const std::string_view c = request.command;
  // A reference into the runtime's options, used to hand pathCommand the function for the command.
  // Nothing is called before that command's own checks have passed.
  const auto& s = rt.options.platform.services;
  if (c == "vorlin.os.openUrl") return openUrl(rt, request, scratch, reply);
  if (c == "vorlin.os.showNotification") return showNotification(rt, request, scratch, reply);
  if (c == "vorlin.os.revealPath") {
    return pathCommand(rt, request, scratch, reply, s.revealPath, E::InvalidRevealPath, E::RevealPathTooLarge);
  }
  if (c == "vorlin.os.addRecentDocument") {
    return pathCommand(rt, request, scratch, reply, s.addRecentDocument, E::InvalidRecentDocumentPath,
                       E::RecentDocumentPathTooLarge);
  }
  if (c == "vorlin.os.clearRecentDocuments") {
    if (s.clearRecentDocuments == nullptr) return reply.error(E::UnsupportedService);
    return reply.done(s.clearRecentDocuments(s.context));
  }
  return reply.unknown("Unknown OS command");
}

std::string_view dispatchCredentialBridgeCommand(Runtime& rt, const BridgeRequest& request, std::span<char> result,
                                                 std::span<char> response) noexcept {
  const Reply reply{response, request.id};
  StringScratch scratch{result};
  const std::string_view c = request.command;
  if (c == "vorlin.credentials.set") {
    // The answer is held in a variable rather than returned directly so that the wipe below runs
    // after every outcome, the early error returns included.
    const std::string_view answer = setCredential(rt, request, scratch, reply);
    // An escaped secret was decoded into the result area, which nobody
    // clears after a set: wipe the decoded members here.
    explicit_bzero(result.data(), std::min(scratch.fill, result.size()));
    return answer;
  }
  // Not wiped here, unlike a set: the answer itself carries the secret and has yet to be
  // delivered, so clearing both areas is left to the caller.
  if (c == "vorlin.credentials.get") return getCredential(rt, request, scratch, result, reply);
  if (c == "vorlin.credentials.delete") return deleteCredential(rt, request, scratch, reply);
  return reply.unknown("Unknown credentials command");
}

std::string_view dispatchClipboardBridgeCommand(Runtime& rt, const BridgeRequest& request, std::span<char> result,
                                                std::span<char> response) noexcept {
  const Reply reply{response, request.id};
  StringScratch scratch{result};
  const std::string_view c = request.command;
  if (c == "vorlin.clipboard.readText") return readClipboardText(rt, result, reply);
  if (c == "vorlin.clipboard.writeText") return writeClipboard(rt, request, scratch, reply, false);
  if (c == "vorlin.clipboard.read") return readClipboard(rt, request, scratch, result, reply);
  if (c == "vorlin.clipboard.write") return writeClipboard(rt, request, scratch, reply, true);
  return reply.unknown("Unknown clipboard command");
}

// Must name each command whose answer can hold a secret, spelled exactly as in the dispatcher. A
// set is not listed because it wipes its decoded members itself, and a delete reads no secret.
bool clearsSecrets(std::string_view command) noexcept { return command == "vorlin.credentials.get"; }

}  // namespace vorlin::runtime::builtin_bridge
