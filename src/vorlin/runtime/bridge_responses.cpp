/*
 * Turns the outcome of built-in commands into text for a page. One table pairs each listed error
 * with a code and a message; two switches are generated from it, and writeBuiltinError joins their
 * answers into an error response. On the success side, small member writers append a key and its
 * value to a ByteWriter, and writeWindowJsonToWriter strings them together into an object. The
 * writers keep no record of position, so commas, colons and braces come from the key literals and
 * from the order of the calls.
 */
#include "vorlin/runtime/bridge_responses.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "vorlin/root/json.hpp"

namespace vorlin::runtime::bridge_responses {

namespace {

using bridge::root::BridgeErrorCode;

// The head ends and the tail begins with a space, so the file name between them stands as a word
// of its own: "nothing in app.zon declared web use".
constexpr std::string_view kLayerHead = "this app was built without the web layer because nothing in ";
constexpr std::string_view kLayerTail =
    " declared web use; add \"webview\" to .capabilities (or a .frontend block / a .shell webview view) and rebuild";
// Joined at compile time, so the message needs no allocation and cannot fail at run time. The
// array must be sized from the same parts the loop copies: a part missing from the size would
// write past the end and stop the build, and one missing from the loop would leave zero bytes at
// the end of the message.
constexpr auto kLayerText = [] {
  std::array<char, kLayerHead.size() + kAppManifestFileName.size() + kLayerTail.size()> a{};
  size_t at = 0;
  for (const std::string_view part : {kLayerHead, kAppManifestFileName, kLayerTail}) {
    for (const char c : part) a[at++] = c;
  }
  return a;
}();
// The array has no terminating zero, so the view takes its length from the array's size. Both have
// static storage, which lets the message be handed out like a string literal.
constexpr std::string_view kWebViewLayerNotBuiltMessage{kLayerText.data(), kLayerText.size()};

// X(error, code, message) for every error a page is told about in words of
// its own; every other error is internal_error "Native command failed".
#define VORLIN_BUILTIN_BRIDGE_ERRORS(X)                                                                            \
  X(NoSpaceLeft, internal_error, "Native response buffer is too small")                                            \
  X(CreateFailed, internal_error, "Native view creation failed")                                                   \
  X(UnsupportedWindowTransparency, invalid_request, "This backend cannot make window content transparent")         \
  X(UnsupportedService, invalid_request, "Native service is not available on this platform")                       \
  X(ViewNotFound, invalid_request, "View was not found")                                                           \
  X(WindowNotFound, invalid_request, "Window was not found")                                                       \
  X(InvalidViewOptions, invalid_request, "View options are invalid")                                               \
  X(ViewLabelTooLarge, invalid_request, "View label is too large")                                                 \
  X(DuplicateWidgetId, internal_error, "Canvas widget id already exists")                                          \
  X(WidgetSemanticsListFull, internal_error, "Canvas widget semantics limit reached")                              \
  X(WindowLimitReached, invalid_request, "Window limit reached")                                                   \
  X(InvalidWindowOptions, invalid_request, "Window options are invalid")                                           \
  X(WindowSourceTooLarge, invalid_request, "Window source is too large")                                           \
  X(InvalidCommand, invalid_request, "Command name is invalid")                                                    \
  X(WidgetTextTooLarge, internal_error, "Canvas widget text is too large")                                         \
  X(UnsupportedViewFocus, invalid_request, "This backend does not support focusing this native view yet")          \
  X(InvalidClipboardOptions, invalid_request, "Clipboard options are invalid")                                     \
  X(ClipboardFieldTooLarge, invalid_request, "Clipboard field is too large")                                       \
  X(WebViewLayerNotBuilt, invalid_request, kWebViewLayerNotBuiltMessage)                                           \
  X(WebViewLabelTooLarge, invalid_request, "WebView label is too large")                                           \
  X(InvalidExternalUrl, invalid_request, "External URL is invalid")                                                \
  X(InvalidNotificationOptions, invalid_request, "Notification options are invalid")                               \
  X(InvalidRevealPath, invalid_request, "Reveal path is invalid")                                                  \
  X(InvalidRecentDocumentPath, invalid_request, "Recent document path is invalid")                                 \
  X(InvalidCredentialOptions, invalid_request, "Credential options are invalid")                                   \
  X(CredentialFieldTooLarge, invalid_request, "Credential field is too large")                                     \
  X(CredentialNotFound, internal_error, "Credential was not found")                                                \
  X(RecentDocumentPathTooLarge, invalid_request, "Recent document path is too large")                              \
  X(RevealPathTooLarge, invalid_request, "Reveal path is too large")                                               \
  X(NotificationFieldTooLarge, invalid_request, "Notification field is too large")                                 \
  X(DuplicateWindowLabel, invalid_request, "Window id or label already exists")                                    \
  X(MissingWindowSource, invalid_request, "Window source is missing")                                              \
  X(MissingWebViewUrl, invalid_request, "WebView URL is missing")                                                  \
  X(InvalidWebViewWindowId, invalid_request, "windowId must be a non-negative integer")                            \
  X(CrossWindowWebViewDenied, invalid_request, "WebView windowId must match the calling window")                   \
  X(InvalidWebViewOptions, invalid_request, "WebView options are invalid")                                         \
  X(WebViewNotFound, invalid_request, "WebView was not found")                                                     \
  X(WebViewLimitReached, invalid_request, "WebView limit reached")                                                 \
  X(DuplicateWebViewLabel, invalid_request, "WebView label already exists")                                        \
  X(ReservedWebViewLabel, invalid_request, "WebView label \"main\" is reserved for the startup WebView")           \
  X(WebViewUrlTooLarge, invalid_request, "WebView URL is too large")                                               \
  X(UnsupportedChildWebViews, invalid_request, "This backend does not support child WebViews yet")                 \
  X(UnsupportedWebViewBridge, invalid_request, "This backend does not support bridge-enabled child WebViews yet")  \
  X(UnsupportedMainWebViewFrame, invalid_request, "This backend does not support resizing the main WebView yet")   \
  X(UnsupportedMainWebViewZoom, invalid_request, "This backend does not support zooming the main WebView yet")     \
  X(UnsupportedMainWebViewLayer, invalid_request, "This backend does not support changing the main WebView layer") \
  X(NavigationDenied, invalid_request, "URL is not allowed by navigation policy")                                  \
  X(ExternalUrlTooLarge, invalid_request, "External URL is too large")                                             \
  X(InvalidDialogOptions, invalid_request, "Dialog options are invalid")                                           \
  X(DialogFieldTooLarge, invalid_request, "Dialog field is too large")                                             \
  X(InvalidTrayOptions, invalid_request, "Tray options are invalid")                                               \
  X(TrayFieldTooLarge, invalid_request, "Tray field is too large")                                                 \
  X(InvalidPlatformFeature, invalid_request, "Platform feature is invalid")                                        \
  X(DuplicateWindowId, invalid_request, "Window id already exists")                                                \
  X(InvalidViewWindowId, invalid_request, "view windowId must be a non-negative integer")                          \
  X(CrossWindowViewDenied, invalid_request, "view windowId must match the calling window")                         \
  X(ViewLimitReached, invalid_request, "View limit reached")                                                       \
  X(DuplicateViewLabel, invalid_request, "View label already exists")                                              \
  X(ViewRoleTooLarge, invalid_request, "View role is too large")                                                   \
  X(ViewAccessibilityLabelTooLarge, invalid_request, "View accessibility label is too large")                      \
  X(ViewTextTooLarge, invalid_request, "View text is too large")                                                   \
  X(WidgetNodeLimitReached, internal_error, "Canvas widget node limit reached")                                    \
  X(UnsupportedViewKind, invalid_request, "This backend does not support this native view kind yet")

// Shared by all errors without a row, so a page learns that the command failed but not which error
// it was.
constexpr std::string_view kUnmappedMessage = "Native command failed";

}  // namespace

// Each table row becomes one case, so a new error needs a row there and no edit here. Listing the
// same error twice gives two equal case labels and does not compile. ViewNotFound, for example,
// answers invalid_request.
BridgeErrorCode builtinBridgeErrorCode(ErrorName error) noexcept {
  switch (error) {
// The code column is pasted behind BridgeErrorCode::, so the table must hold bare enumerator names
// there.
#define VORLIN_BRIDGE_ERROR_CODE(name, code, message) \
  case ErrorName::name:                               \
    return BridgeErrorCode::code;
    VORLIN_BUILTIN_BRIDGE_ERRORS(VORLIN_BRIDGE_ERROR_CODE)
#undef VORLIN_BRIDGE_ERROR_CODE
    default:
      // The default keeps an error without a row valid here, but it also means the compiler need
      // not point out an error that was left out of the table.
      return BridgeErrorCode::internal_error;
  }
}

// Built from the same rows as the code, so the two cannot drift apart. The returned view refers to
// static text and stays valid for the whole run. The messages are plain text and not JSON: some
// hold raw quotes, such as the one around "main", and need escaping when placed in a JSON string.
std::string_view builtinBridgeErrorMessage(ErrorName error) noexcept {
  switch (error) {
// Literals in the message column turn into a string_view on return; the one named constant in the
// table already is one.
#define VORLIN_BRIDGE_ERROR_MESSAGE(name, code, message) \
  case ErrorName::name:                                  \
    return message;
    VORLIN_BUILTIN_BRIDGE_ERRORS(VORLIN_BRIDGE_ERROR_MESSAGE)
#undef VORLIN_BRIDGE_ERROR_MESSAGE
    default:
      return kUnmappedMessage;
  }
}

// The key is written as given, so it must already be valid JSON with its quotes and colon, and
// with a leading comma unless it is the first member. A failure may leave part of the member in
// the writer, so on error the caller must drop the text, as answerJson does.
Status writeU64Member(ByteWriter& w, std::string_view key, uint64_t v) noexcept {
  VORLIN_TRY(w.write(key));
  return w.writeDecimal(v);
}

// Kept apart from the 64-bit writer because widening changes the shortest text: 0.1f passed as a
// double would come out as 0.10000000149011612.
Status writeF32Member(ByteWriter& w, std::string_view key, float v) noexcept {
  char text[vorlin::root::kMaxF32TextBytes];
  VORLIN_TRY(w.write(key));
  // JSON has no form for NaN or infinity, so the test must come before the conversion, which is
  // meant for finite values.
  return w.write(std::isfinite(v) ? vorlin::root::finiteF32Text(v, text) : std::string_view("0"));
}

// The longest positional text of a finite double: the smallest subnormal
// takes "0." and 324 fraction digits, the largest value 309 digits.
constexpr size_t kMaxF64TextBytes = 352;

Status writeF64Member(ByteWriter& w, std::string_view key, double v) noexcept {
  // With a minus sign the longest text takes 327 bytes, so the buffer has room to spare.
  char text[kMaxF64TextBytes];
  VORLIN_TRY(w.write(key));
  // The key is already out, so a value has to follow; returning without one would leave a colon
  // with nothing behind it.
  if (!std::isfinite(v)) return w.write("0");
  // Fixed format without a precision gives the shortest digits that read back the same, without an
  // exponent: 2.0 becomes 2, and 1e-7 becomes 0.0000001.
  const auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
  if (ec != std::errc()) return w.write("0");
  // to_chars adds no terminating zero, so the length is taken from the end pointer it returns.
  return w.write(std::string_view(text, static_cast<size_t>(end - text)));
}

// The words go out without quotes, the same form jsonBoolField accepts when reading.
Status writeBoolMember(ByteWriter& w, std::string_view key, bool v) noexcept {
  VORLIN_TRY(w.write(key));
  return w.write(v ? std::string_view("true") : std::string_view("false"));
}

// Only the value is escaped. Text from a user or a page belongs in `v` and not in `key`, which
// goes out as it is.
Status writeStringMember(ByteWriter& w, std::string_view key, std::string_view v) noexcept {
  VORLIN_TRY(w.write(key));
  return vorlin::root::writeJsonString(w, v);
}

// Writes the members in a fixed order straight into the writer. A failure part way leaves an
// object without its closing brace, so the text counts only when the returned Status is a success.
Status writeWindowJsonToWriter(ByteWriter& w, const platform::types::WindowInfo& window) noexcept {
  // The first key carries the opening brace in place of a comma; the later ones each begin with a
  // comma. The text starts like {"id":1,"label":"main","title":"Demo","open":true.
  VORLIN_TRY(w.write("{\"id\":"));
  VORLIN_TRY(w.writeDecimal(window.windowId));
  VORLIN_TRY(w.write(",\"label\":"));
  VORLIN_TRY(vorlin::root::writeJsonString(w, window.label));
  VORLIN_TRY(w.write(",\"title\":"));
  VORLIN_TRY(vorlin::root::writeJsonString(w, window.title));
  VORLIN_TRY(writeBoolMember(w, ",\"open\":", window.open));
  VORLIN_TRY(writeBoolMember(w, ",\"focused\":", window.focused));
  VORLIN_TRY(writeBoolMember(w, ",\"hidden\":", window.hidden));
  // The frame is laid out flat: its four numbers are members of the window object itself, not of a
  // nested "frame" object.
  VORLIN_TRY(writeF32Member(w, ",\"x\":", window.frame.x));
  VORLIN_TRY(writeF32Member(w, ",\"y\":", window.frame.y));
  VORLIN_TRY(writeF32Member(w, ",\"width\":", window.frame.width));
  VORLIN_TRY(writeF32Member(w, ",\"height\":", window.frame.height));
  VORLIN_TRY(writeF32Member(w, ",\"scale\":", window.scale));
  return w.writeByte('}');
}

// Code and message are looked up with the same error and so come from the same row. WindowNotFound
// answers invalid_request with "Window was not found"; an error without a row answers
// internal_error with "Native command failed".
std::string_view writeBuiltinError(std::span<char> response, std::string_view id, ErrorName error) noexcept {
  return bridge::root::writeErrorResponse(response, id, builtinBridgeErrorCode(error),
                                          builtinBridgeErrorMessage(error));
}

}  // namespace vorlin::runtime::bridge_responses
