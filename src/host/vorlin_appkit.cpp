// The flat interface: decodes the arguments and forwards each call to the
// host object.
#include "host/vorlin_appkit.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <span>

#include "host/appkit_host.hpp"
#include "host/host_fonts.hpp"
#include "host/host_text.hpp"
#include "host/surface_view.hpp"
#include "standin/font_registry.hpp"
#include "standin/image_file.hpp"
#include "standin/keychain.hpp"
#include "standin/text.hpp"

using vorlin::ErrorName;
using vorlin::host::decodeText;
using vorlin::host::nonEmptyTextOr;
using vorlin::host::PolicyList;
using vorlin::host::textOr;
using vorlin::host::VorlinAppKitHost;

namespace {

// The cast checks nothing, so the entry points that call through the result test the handle for
// null first. Calls that have to cope with a host that is already gone look the handle up with
// liveHost under the registry lock instead.
VorlinAppKitHost* hostOf(void* handle) noexcept { return static_cast<VorlinAppKitHost*>(handle); }

// Text is measured at 1 point at least (a NaN size too).
double measuringSize(double size) noexcept { return size >= 1 ? size : 1; }

// Decoded images have sides of 1 to this many pixels.
constexpr uint64_t kMaxDecodedImageSide = 8192;

// A status-item text is given when its pointer and length are both non-zero;
// bytes that are not UTF-8 give the empty text.
std::optional<std::string_view> givenText(const char* ptr, uint64_t len) noexcept {
  // Callers can tell "not given" from "given but empty": createTray receives the optional itself,
  // while vorlin_appkit_update_tray_title folds both into the empty text.
  if (ptr == nullptr || len == 0) return std::nullopt;
  return decodeText(ptr, len).value_or(std::string_view{});
}

// Carries a finished bitmap from the calling thread to the main queue. The host stays null until a
// live one is found under the registry lock. The record has no destructor of its own, so whoever
// ends the delivery deals with the image and the record separately.
struct DockIconDelivery {
  VorlinAppKitHost* host;
  vorlin::standin::Image* image;
};

// The value an error name answers through the C interface.
uint32_t errorValue(vorlin::ErrorName e) noexcept { return static_cast<uint32_t>(e); }

// A credential's secret: any bytes; null only when empty (which set refuses).
std::optional<std::string_view> secretBytes(const uint8_t* ptr, uint64_t len) noexcept {
  // The view borrows the caller's bytes and is not tested for UTF-8, since a secret may be binary.
  // A null pointer with a length gives nothing at all, so the length is not used to read from
  // null.
  if (ptr == nullptr) return len == 0 ? std::optional<std::string_view>(std::string_view{}) : std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(ptr), static_cast<size_t>(len));
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Application, run loop, timers and Dock icon

void* vorlin_appkit_create(const char* app_name, uint64_t app_name_len, const char* display_name,
                           uint64_t display_name_len, const char* version, uint64_t version_len,
                           const char* about_description, uint64_t about_description_len, uint32_t has_web_content,
                           const char* window_title, uint64_t window_title_len, const char* bundle_identifier,
                           uint64_t bundle_identifier_len, const char* icon_path, uint64_t icon_path_len,
                           const char* window_label, uint64_t window_label_len, double x, double y, double width,
                           double height, uint32_t restore_frame, uint32_t resizable, uint32_t titlebar_style,
                           uint32_t show_policy, uint32_t window_flags) noexcept {
  // Texts that cannot be decoded take the fallback named beside them, so creation goes on with bad
  // bytes instead of failing. The numbers used as flags count as true for any value other than
  // zero.
  vorlin::host::HostOptions o;
  o.appName = textOr(app_name, app_name_len, "vorlin");
  o.displayName = textOr(display_name, display_name_len, "");
  o.version = textOr(version, version_len, "");
  o.aboutDescription = textOr(about_description, about_description_len, "");
  o.hasWebContent = has_web_content != 0;
  // An undecodable title becomes the app name, which is what an empty one
  // becomes in the host.
  o.windowTitle = textOr(window_title, window_title_len, "");
  o.bundleIdentifier = textOr(bundle_identifier, bundle_identifier_len, vorlin::host::kDefaultBundleIdentifier);
  o.iconPath = textOr(icon_path, icon_path_len, "");
  // An empty label becomes "main" as well, not only an undecodable one; plain textOr would let the
  // empty text through.
  o.windowLabel = nonEmptyTextOr(window_label, window_label_len, "main");
  o.x = x;
  o.y = y;
  o.width = width;
  o.height = height;
  o.restoreFrame = restore_frame != 0;
  o.resizable = resizable != 0;
  // The style, the show policy and the window flags go on as plain numbers, with no range test at
  // this level.
  o.titlebarStyle = titlebar_style;
  o.showPolicy = show_policy;
  o.windowFlags = window_flags;
  // The pointer leaves as the opaque handle that the other calls take as their host argument and
  // that vorlin_appkit_destroy takes back.
  return VorlinAppKitHost::create(o);
}

// Null is passed on to the static destroy without a test here. Entry points that cast the handle
// and use it at once need a host that still exists, so none of them may be called after this one.
void vorlin_appkit_destroy(void* host) noexcept { VorlinAppKitHost::destroy(hostOf(host)); }

// Builds the image first, wraps it in a block, and takes the registry lock only for the short step
// of finding the host and queueing the block. The pixels are read as tight rows of four bytes
// each, width x height x 4 in all. Any failure on the way leaves the icon as it was and frees what
// was made so far.
void vorlin_appkit_set_dock_icon_rgba(void* host, const uint8_t* pixels, uint64_t width, uint64_t height) noexcept {
  if (host == nullptr || pixels == nullptr || width == 0 || height == 0) return;
  // Dividing keeps the test itself from overflowing. With a height of 2 the widest image that
  // passes is 2^61 - 1 pixels; one more would make width * height * 4 wrap round to a small byte
  // count that no longer matches the sides stored in the image.
  if (width > std::numeric_limits<uint64_t>::max() / 4 / height) return;
  const uint64_t bytes = width * height * 4;
  // The bitmap is built on the calling thread; the main queue adopts it.
  auto* image = new (std::nothrow) vorlin::standin::Image();
  // The nothrow form gives null when memory runs out. An exception would end the program here,
  // because the function is noexcept.
  if (image == nullptr) return;
  image->width = width;
  image->height = height;
  // No block owns the image yet, so a failed assign has to delete it by hand.
  if (!image->rgba.assign(std::string_view(reinterpret_cast<const char*>(pixels), static_cast<size_t>(bytes)))) {
    delete image;
    return;
  }
  // The record points at the image but does not free it, which is why the failure branch below
  // deletes the image alone.
  auto* delivery = new (std::nothrow) DockIconDelivery{nullptr, image};
  if (delivery == nullptr) {
    delete image;
    return;
  }
  // The block has two endings, and exactly one of them may happen. Running it hands the image to
  // the host and deletes the record; dropping it deletes both. Doing both would free the record
  // twice, and doing neither would leak the bitmap.
  const vorlin::standin::Block block{[](void* context) {
                                       auto* d = static_cast<DockIconDelivery*>(context);
                                       // The image passes to the host here, so only the record is
                                       // deleted afterwards. The host pointer was stored when the
                                       // block was queued and is used without a new lookup, so a
                                       // queued block has to be run or dropped before its host
                                       // goes away.
                                       d->host->adoptDockIcon(d->image);
                                       delete d;
                                     },
                                     delivery,
                                     [](void* context) {
                                       auto* d = static_cast<DockIconDelivery*>(context);
                                       // Reached when the host did not get the image, so this is
                                       // the last place that can free it. The image goes first
                                       // because it is reached through the record.
                                       delete d->image;
                                       delete d;
                                     }};
  {
    // The lock is held from the lookup through the post. Letting it go between the two would open
    // a gap in which the host found could disappear.
    auto lock = VorlinAppKitHost::lockRegistry();
    if (VorlinAppKitHost* live = VorlinAppKitHost::liveHost(host)) {
      // Filled in before the post, since the main thread may run the block as soon as it is
      // queued, even before post returns here.
      delivery->host = live;
      // Once post accepts the block, the record and the image are no longer this function's to
      // touch, so it returns past the drop below.
      if (live->application().post(block)) return;
    }
  }
  // Reached when no live host matches the handle or when post refuses the block. The lock has been
  // released by then, and the drop function frees both the image and the record.
  block.drop(delivery);
}

// The handle is used directly and not looked up, so the host has to stay alive for as long as this
// call lasts.
void vorlin_appkit_run(void* host, vorlin_appkit_event_callback callback, void* context) noexcept {
  if (host == nullptr) return;
  hostOf(host)->runWithCallback(callback, context);
}

// May be called from any thread. The handle is looked up under the lock, not just cast, so a
// request for a host that is no longer live does nothing. The lock is kept until the host's method
// returns.
void vorlin_appkit_request_frame(void* host) noexcept {
  auto lock = VorlinAppKitHost::lockRegistry();
  if (VorlinAppKitHost* live = VorlinAppKitHost::liveHost(host)) live->requestFrameFromAnyThread();
}

// Unlike the frame request and the wake, this uses the handle without the registry, so the caller
// must know that the host still exists. The interval goes on unchanged, a zero included.
void vorlin_appkit_start_timer(void* host, uint64_t timer_id, uint64_t interval_ns, uint32_t repeats) noexcept {
  if (host == nullptr) return;
  hostOf(host)->startAppTimer(timer_id, interval_ns, repeats != 0);
}

void vorlin_appkit_cancel_timer(void* host, uint64_t timer_id) noexcept {
  if (host == nullptr) return;
  hostOf(host)->cancelAppTimer(timer_id);
}

// Follows the same path as vorlin_appkit_request_frame: look up under the lock, call while still
// holding it, and do nothing when the host is not live.
void vorlin_appkit_wake(void* host) noexcept {
  auto lock = VorlinAppKitHost::lockRegistry();
  if (VorlinAppKitHost* live = VorlinAppKitHost::liveHost(host)) live->wakeFromAnyThread();
}

// The raw handle, null included, goes to a static method with no lock taken here. Taking the
// registry lock around this call would change the locking that the method is written for, so check
// it first.
void vorlin_appkit_stop(void* host) noexcept { VorlinAppKitHost::stopFromAnyThread(host); }

void vorlin_appkit_request_stop(void* host) noexcept { VorlinAppKitHost::requestStopFromAnyThread(host); }

void vorlin_appkit_register_bundled_fonts(void) noexcept { vorlin::host::registerBundledFontsOnce(); }

// ---------------------------------------------------------------------------
// Fonts

uint32_t vorlin_appkit_register_font(uint64_t font_id, const uint8_t* bytes, uint64_t len,
                                     uint64_t* out_token) noexcept {
  // Without a place for the token nothing is registered: unregistering asks for the token as well
  // as the id, so the caller could not undo it later.
  if (out_token == nullptr) return 0;
  *out_token = 0;
  // A font id of 0 is refused before the registry sees it. The token was cleared just above, so
  // this failure leaves 0 there.
  if (font_id == 0 || bytes == nullptr || len == 0) return 0;
  const uint64_t token =
      vorlin::standin::font_registry::registerFont(font_id, std::span<const uint8_t>(bytes, static_cast<size_t>(len)));
  *out_token = token;
  // A token of 0 means the registry refused the font. With a non-null out_token, the token is
  // non-zero exactly when the answer is 1, so a caller may test either.
  return token != 0 ? 1 : 0;
}

uint32_t vorlin_appkit_unregister_font(uint64_t font_id, uint64_t token) noexcept {
  // The registry is handed the function that forgets measured widths, because a width kept for
  // this font would be wrong once the same id names another one. The id alone is not enough to
  // remove a font; the token from its registration goes with it.
  return vorlin::standin::font_registry::unregisterFont(font_id, token, &vorlin::host::forgetMeasuredWidths) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Text measuring

double vorlin_appkit_measure_text(uint64_t font_id, const char* bytes, uint64_t len, double size) noexcept {
  // No text is a valid question with the width 0. Bytes that are not UTF-8 give -1 below, so a
  // caller can tell bad text from text without width.
  if (bytes == nullptr || len == 0) return 0;
  const std::string_view text(bytes, static_cast<size_t>(len));
  if (!vorlin::host::isUtf8(text)) return -1;
  // A size of 0.25 is measured as 1 point, so the width returned is then that of the larger size
  // and is not scaled back down.
  return vorlin::host::measureTextWidth(font_id, text, measuringSize(size));
}

int32_t vorlin_appkit_decode_image(const uint8_t* bytes, uint64_t len, uint8_t* out, uint64_t capacity,
                                   uint64_t* out_width, uint64_t* out_height) noexcept {
  // Cleared first, so that a refusal before the size is known reports 0 x 0 and not whatever the
  // caller had there.
  if (out_width != nullptr) *out_width = 0;
  if (out_height != nullptr) *out_height = 0;
  // A null output buffer is refused before the size is read. To ask only for the size, pass a
  // non-null buffer with a capacity of 0: the answer is -1 and both sides are filled in.
  if (bytes == nullptr || len == 0 || out == nullptr) return 0;
  const std::string_view png(reinterpret_cast<const char*>(bytes), static_cast<size_t>(len));
  uint64_t width = 0, height = 0;
  if (!vorlin::standin::readPngSize(png, width, height)) return 0;
  // The limit comes before the multiplication below. At the largest, 8192 * 8192 * 4 is
  // 268,435,456 bytes, so the product cannot overflow.
  if (width < 1 || width > kMaxDecodedImageSide || height < 1 || height > kMaxDecodedImageSide) return 0;
  // Written before the capacity test, so that an answer of -1 tells the caller how large a buffer
  // to bring. They stay set even if the decoding below then fails.
  if (out_width != nullptr) *out_width = width;
  if (out_height != nullptr) *out_height = height;
  const uint64_t size = width * height * 4;
  // The answer -1 means only that the buffer is too small; 0 covers every refusal that a larger
  // buffer would not cure.
  if (capacity < size) return -1;
  const auto answer =
      vorlin::standin::decodePngInto(png, std::span<uint8_t>(out, static_cast<size_t>(size)), width, height);
  // A readable size does not promise a readable image, so the decode has its own answer, and the
  // pixels are adjusted only after it succeeds.
  if (answer != vorlin::standin::PngDecode::decoded) return 0;
  // The platform draws the image into a premultiplied bitmap and then
  // undoes the premultiplication, so a colour under a low alpha comes back
  // as the bitmap kept it and a transparent pixel as all zeros.
  for (uint64_t i = 0; i < size; i += 4) {
    const uint32_t a = out[i + 3];
    // At full alpha the two roundings below give back the same colour, so these pixels can be
    // skipped without changing the result.
    if (a == 255) continue;
    for (uint64_t k = 0; k < 3; ++k) {
      // Doubling both sides turns rounding to the nearest into whole-number work. For a colour of
      // 200 under an alpha of 3: (2 * 200 * 3 + 255) / 510 is 2, where the exact value is about
      // 2.35.
      const uint32_t premultiplied = (2 * out[i + k] * a + 255) / 510;  // c·a/255 to the nearest
      // The way back rounds as well: 2 at an alpha of 3 gives (2 * 255 + 1) / 3 = 170, so the 200
      // comes back as 170. The test for an alpha of 0 must stay ahead of the division, which would
      // otherwise divide by zero.
      out[i + k] = a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>((premultiplied * 255 + a / 2) / a, 255));
    }
  }
  return 1;
}

uint32_t vorlin_appkit_measure_text_advances(uint64_t font_id, const char* bytes, uint64_t len, float* out,
                                             double size) noexcept {
  // Each refusal returns before out is written, so the caller's array keeps its old contents when
  // the answer is 0.
  if (bytes == nullptr || len == 0 || out == nullptr) return 0;
  const std::string_view text(bytes, static_cast<size_t>(len));
  if (!vorlin::host::isUtf8(text)) return 0;
  // The output span has one float for each byte of text, not for each character, so out needs room
  // for len floats. The two bytes of "é" account for two of them.
  vorlin::host::measureTextAdvances(font_id, text, std::span<float>(out, text.size()), measuringSize(size));
  return 1;
}

// ---------------------------------------------------------------------------
// Page bridge and window events

void vorlin_appkit_set_bridge_callback(void* host, vorlin_appkit_bridge_callback callback, void* context) noexcept {
  if (host == nullptr) return;
  hostOf(host)->setBridgeCallback(callback, context);
}

void vorlin_appkit_emit_window_event(void* host, uint64_t window_id, const char* name, uint64_t name_len,
                                     const char* detail, uint64_t detail_len) noexcept {
  if (host == nullptr) return;
  // A null pointer is settled here without asking textOr. It and undecodable bytes both become the
  // JSON literal null, so that the detail sent on is still a JSON value.
  const std::string_view detailJson = detail == nullptr ? std::string_view("null") : textOr(detail, detail_len, "null");
  hostOf(host)->emitEventNamed(window_id, textOr(name, name_len, ""), detailJson);
}

void vorlin_appkit_bridge_respond(void* host, const char* response, uint64_t response_len) noexcept {
  if (host == nullptr) return;
  // This form has no window argument, so it answers the main window's web view labelled "main". A
  // response that cannot be decoded becomes "{}", so the bridge call is still completed, with an
  // empty object.
  hostOf(host)->completeBridgeWithResponse(textOr(response, response_len, "{}"), VorlinAppKitHost::kMainWindowId,
                                           "main");
}

void vorlin_appkit_bridge_respond_window(void* host, uint64_t window_id, const char* response,
                                         uint64_t response_len) noexcept {
  if (host == nullptr) return;
  // The window comes from the caller, but the web view is fixed to the one labelled "main";
  // vorlin_appkit_bridge_respond_webview is the form that can name another.
  hostOf(host)->completeBridgeWithResponse(textOr(response, response_len, "{}"), window_id, "main");
}

void vorlin_appkit_bridge_respond_webview(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                          const char* response, uint64_t response_len) noexcept {
  if (host == nullptr) return;
  // An empty or undecodable label means "main", so this call then does the same as the window form
  // above.
  hostOf(host)->completeBridgeWithResponse(textOr(response, response_len, "{}"), window_id,
                                           nonEmptyTextOr(label, label_len, "main"));
}

void vorlin_appkit_set_security_policy(void* host, const char* origins, uint64_t origins_len, const char* external_urls,
                                       uint64_t external_urls_len, int32_t external_link_action) noexcept {
  if (host == nullptr) return;
  // Built once, on the first call with a host, and kept for the rest of the program, so the
  // pointer passed below stays valid. The list borrows a string literal, which lives just as long.
  // It holds two origins, split by the newline.
  static const PolicyList kDefaultOrigins = PolicyList::borrowed("omber://app\nomber://inline");
  // Only the origins have a fallback list. The external URLs get a null fallback, so that list has
  // no default to offer. Both lists and the action are set in one call, so a caller that changes
  // one has to pass the others again.
  hostOf(host)->setAllowedNavigationOrigins(
      vorlin::host::VorlinPolicyListFromBytes(origins, origins_len, &kDefaultOrigins),
      vorlin::host::VorlinPolicyListFromBytes(external_urls, external_urls_len, nullptr), external_link_action);
}

// ---------------------------------------------------------------------------
// Web views

void vorlin_appkit_load_window_webview(void* host, uint64_t window_id, const char* source, uint64_t source_len,
                                       VorlinAppKitSourceKind kind, const char* asset_root, uint64_t asset_root_len,
                                       const char* entry, uint64_t entry_len, const char* origin, uint64_t origin_len,
                                       uint32_t spa_fallback) noexcept {
  if (host == nullptr) return;
  // Any of the four texts that cannot be decoded goes on as the empty text, and kind is handed
  // over without a range test; what they mean together is for loadSource to decide.
  hostOf(host)->loadSource(window_id, textOr(source, source_len, ""), kind, textOr(asset_root, asset_root_len, ""),
                           textOr(entry, entry_len, ""), textOr(origin, origin_len, ""), spa_fallback != 0);
}

uint32_t vorlin_appkit_create_webview(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                      const char* url, uint64_t url_len, double x, double y, double width,
                                      double height, int32_t layer, uint32_t transparent,
                                      uint32_t bridge_enabled) noexcept {
  if (host == nullptr) return 0;
  // The label is not turned into "main" when it is empty or undecodable, unlike in the bridge
  // answers above. A bad label therefore reaches the host as the empty label and does not silently
  // name the main web view at this level.
  return hostOf(host)->createWebView(window_id, textOr(label, label_len, ""), textOr(url, url_len, ""), x, y, width,
                                     height, layer, transparent != 0, bridge_enabled != 0)
             ? 1
             : 0;
}

// Here and in the web view calls that follow, 0 stands both for a null host and for a refusal by
// the host, so a caller cannot tell the two apart from the answer.
uint32_t vorlin_appkit_set_webview_frame(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                         double x, double y, double width, double height) noexcept {
  if (host == nullptr) return 0;
  return hostOf(host)->setWebViewFrame(window_id, textOr(label, label_len, ""), x, y, width, height) ? 1 : 0;
}

uint32_t vorlin_appkit_navigate_webview(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                        const char* url, uint64_t url_len) noexcept {
  if (host == nullptr) return 0;
  // A URL that is not UTF-8 becomes the empty text and still reaches the host, which gives the
  // answer; this level does not refuse it.
  return hostOf(host)->navigateWebView(window_id, textOr(label, label_len, ""), textOr(url, url_len, "")) ? 1 : 0;
}

uint32_t vorlin_appkit_set_webview_zoom(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                        double zoom) noexcept {
  if (host == nullptr) return 0;
  // The zoom is handed over as given, so a zero, a negative number or a NaN arrives at the host
  // unchanged.
  return hostOf(host)->setWebViewZoom(window_id, textOr(label, label_len, ""), zoom) ? 1 : 0;
}

uint32_t vorlin_appkit_set_webview_layer(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                         int32_t layer) noexcept {
  if (host == nullptr) return 0;
  return hostOf(host)->setWebViewLayer(window_id, textOr(label, label_len, ""), layer) ? 1 : 0;
}

uint32_t vorlin_appkit_close_webview(void* host, uint64_t window_id, const char* label, uint64_t label_len) noexcept {
  if (host == nullptr) return 0;
  return hostOf(host)->closeWebView(window_id, textOr(label, label_len, "")) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Menus and shortcuts

void vorlin_appkit_set_menus(void* host, const char* const* title_ptrs, const uint64_t* title_lens, uint64_t menu_count,
                             const uint32_t* item_menu_indices, const char* const* label_ptrs,
                             const uint64_t* label_lens, const char* const* command_ptrs, const uint64_t* command_lens,
                             const char* const* key_ptrs, const uint64_t* key_lens, const uint32_t* modifiers,
                             const uint32_t* separators, const uint32_t* enabled, const uint32_t* checked,
                             uint64_t item_count) noexcept {
  if (host == nullptr) return;
  // Each menu item is spread over parallel arrays: entry i of every item array belongs to item i.
  // menu_count goes with the title arrays and item_count with the arrays after them. The pointers
  // are passed on unread, so the order of these arguments has to match setMenus exactly; several
  // share a type, and the compiler would not notice a swap.
  hostOf(host)->setMenus(title_ptrs, title_lens, menu_count, item_menu_indices, label_ptrs, label_lens, command_ptrs,
                         command_lens, key_ptrs, key_lens, modifiers, separators, enabled, checked, item_count);
}

void vorlin_appkit_set_shortcuts(void* host, const char* const* id_ptrs, const uint64_t* id_lens,
                                 const char* const* key_ptrs, const uint64_t* key_lens, const uint32_t* modifiers,
                                 uint64_t count) noexcept {
  if (host == nullptr) return;
  // One count covers all five arrays, so each of them describes the same shortcuts entry by entry.
  // As with the menus, no element is read at this level.
  hostOf(host)->setShortcuts(id_ptrs, id_lens, key_ptrs, key_lens, modifiers, count);
}

// ---------------------------------------------------------------------------
// Windows

uint32_t vorlin_appkit_set_window_content_min_size(void* host, uint64_t window_id, double width,
                                                   double height) noexcept {
  if (host == nullptr) return 0;
  // The two sides go on as given, with no lower limit applied here.
  return hostOf(host)->setWindowContentMinSize(window_id, width, height) ? 1 : 0;
}

uint32_t vorlin_appkit_create_window(void* host, uint64_t window_id, const char* title, uint64_t title_len,
                                     const char* label, uint64_t label_len, double x, double y, double width,
                                     double height, uint32_t restore_frame, uint32_t resizable, uint32_t titlebar_style,
                                     uint32_t show_policy, uint32_t window_flags) noexcept {
  if (host == nullptr) return 0;
  // Undecodable texts are empty ones: the host gives them the app name and
  // "main".
  return hostOf(host)->createWindow(window_id, textOr(title, title_len, ""), textOr(label, label_len, ""), x, y, width,
                                    height, restore_frame != 0, resizable != 0, titlebar_style, show_policy,
                                    window_flags, false)
             ? 1
             : 0;
}

uint32_t vorlin_appkit_set_window_close_policy(void* host, uint64_t window_id, int32_t policy) noexcept {
  if (host == nullptr) return 0;
  return hostOf(host)->setWindowClosePolicy(window_id, policy) ? 1 : 0;
}

uint32_t vorlin_appkit_focus_window(void* host, uint64_t window_id) noexcept {
  // The focus call's own result is not looked at, so the lookup provides the answer: 1 means that
  // the window was known, not that it really came to the front.
  if (host == nullptr || hostOf(host)->windowWithId(window_id) == nullptr) return 0;
  hostOf(host)->focusWindowWithId(window_id);
  return 1;
}

uint32_t vorlin_appkit_close_window(void* host, uint64_t window_id) noexcept {
  // The lookup has to come before the close. Asked afterwards, it could miss the window just
  // closed and report a failure for a call that worked.
  if (host == nullptr || hostOf(host)->windowWithId(window_id) == nullptr) return 0;
  hostOf(host)->closeWindowWithId(window_id);
  return 1;
}

uint32_t vorlin_appkit_minimize_window(void* host, uint64_t window_id) noexcept {
  // As with focusing, 1 says only that the id named a window when the request was made.
  if (host == nullptr || hostOf(host)->windowWithId(window_id) == nullptr) return 0;
  hostOf(host)->miniaturizeWindowWithId(window_id);
  return 1;
}

uint32_t vorlin_appkit_show_window(void* host, uint64_t window_id) noexcept {
  if (host == nullptr || hostOf(host)->windowWithId(window_id) == nullptr) return 0;
  hostOf(host)->showWindowWithId(window_id);
  return 1;
}

uint32_t vorlin_appkit_start_window_drag(void* host, uint64_t window_id) noexcept {
  if (host == nullptr) return 0;
  // No separate lookup here: startWindowDragWithId answers for itself, so 0 can also mean that the
  // window is known but the drag did not start.
  return hostOf(host)->startWindowDragWithId(window_id) ? 1 : 0;
}

uint32_t vorlin_appkit_window_chrome_insets(void* host, uint64_t window_id, double* top, double* left, double* bottom,
                                            double* right, double* buttons_x, double* buttons_y, double* buttons_width,
                                            double* buttons_height) noexcept {
  if (host == nullptr) return 0;
  vorlin::host::ChromeInsets insets;
  // When the host has no insets for this window, the function leaves before any output is written,
  // so the caller's variables keep their values.
  if (!hostOf(host)->chromeInsetsForWindowId(window_id, insets)) return 0;
  // Each output is optional. A caller that needs only the top inset can pass null for the other
  // seven.
  const auto put = [](double* out, double v) {
    if (out != nullptr) *out = v;
  };
  put(top, insets.top);
  put(left, insets.left);
  put(bottom, insets.bottom);
  put(right, insets.right);
  put(buttons_x, insets.buttonsX);
  put(buttons_y, insets.buttonsY);
  put(buttons_width, insets.buttonsWidth);
  put(buttons_height, insets.buttonsHeight);
  return 1;
}

// ---------------------------------------------------------------------------
// Native views

uint32_t vorlin_appkit_create_view(void* host, uint64_t window_id, const char* label, uint64_t label_len, int32_t kind,
                                   const char* parent, uint64_t parent_len, double x, double y, double width,
                                   double height, int32_t layer, uint32_t visible, uint32_t enabled, const char* role,
                                   uint64_t role_len, const char* accessibility_label, uint64_t accessibility_label_len,
                                   const char* text, uint64_t text_len, const char* command,
                                   uint64_t command_len) noexcept {
  if (host == nullptr) return 0;
  // Undecodable texts arrive as empty ones, the view's own label and its parent's included. kind
  // and layer are passed on as numbers, so it is createNativeView that accepts or refuses an
  // unknown kind.
  return hostOf(host)->createNativeView(window_id, textOr(label, label_len, ""), kind, textOr(parent, parent_len, ""),
                                        x, y, width, height, layer, visible != 0, enabled != 0,
                                        textOr(role, role_len, ""),
                                        textOr(accessibility_label, accessibility_label_len, ""),
                                        textOr(text, text_len, ""), textOr(command, command_len, ""))
             ? 1
             : 0;
}

uint32_t vorlin_appkit_update_view(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                   uint32_t has_frame, double x, double y, double width, double height,
                                   uint32_t has_layer, int32_t layer, uint32_t has_visible, uint32_t visible,
                                   uint32_t has_enabled, uint32_t enabled, uint32_t has_role, const char* role,
                                   uint64_t role_len, uint32_t has_accessibility_label, const char* accessibility_label,
                                   uint64_t accessibility_label_len, uint32_t has_text, const char* text,
                                   uint64_t text_len, uint32_t has_command, const char* command,
                                   uint64_t command_len) noexcept {
  if (host == nullptr) return 0;
  // Every value is stored beside a flag that says whether it was given, and the value is filled in
  // even when its flag is 0. Without the flags the host could not tell "leave the text alone" from
  // "make the text empty", since both arrive as an empty text.
  vorlin::host::NativeViewUpdate u;
  // One flag covers all four numbers of the frame, so a caller that moves a view has to send its
  // width and height too.
  u.hasFrame = has_frame != 0;
  u.x = x;
  u.y = y;
  u.width = width;
  u.height = height;
  u.hasLayer = has_layer != 0;
  u.layer = layer;
  u.hasVisible = has_visible != 0;
  u.visible = visible != 0;
  u.hasEnabled = has_enabled != 0;
  u.enabled = enabled != 0;
  u.hasRole = has_role != 0;
  // With has_role set, undecodable bytes still count as a given role, namely the empty one. The
  // same holds for the accessibility label, the text and the command below.
  u.role = textOr(role, role_len, "");
  u.hasAccessibilityLabel = has_accessibility_label != 0;
  u.accessibilityLabel = textOr(accessibility_label, accessibility_label_len, "");
  u.hasText = has_text != 0;
  u.text = textOr(text, text_len, "");
  u.hasCommand = has_command != 0;
  u.command = textOr(command, command_len, "");
  return hostOf(host)->updateNativeView(window_id, textOr(label, label_len, ""), u) ? 1 : 0;
}

uint32_t vorlin_appkit_set_view_frame(void* host, uint64_t window_id, const char* label, uint64_t label_len, double x,
                                      double y, double width, double height) noexcept {
  if (host == nullptr) return 0;
  return hostOf(host)->setNativeViewFrame(window_id, textOr(label, label_len, ""), x, y, width, height) ? 1 : 0;
}

uint32_t vorlin_appkit_set_view_visible(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                        uint32_t visible) noexcept {
  if (host == nullptr) return 0;
  return hostOf(host)->setNativeViewVisible(window_id, textOr(label, label_len, ""), visible != 0) ? 1 : 0;
}

uint32_t vorlin_appkit_set_view_cursor(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                       int32_t cursor) noexcept {
  if (host == nullptr) return 0;
  // The cursor is a plain number here; which values are known is decided in setNativeViewCursor.
  return hostOf(host)->setNativeViewCursor(window_id, textOr(label, label_len, ""), cursor) ? 1 : 0;
}

uint32_t vorlin_appkit_focus_view(void* host, uint64_t window_id, const char* label, uint64_t label_len) noexcept {
  if (host == nullptr) return 0;
  return hostOf(host)->focusNativeView(window_id, textOr(label, label_len, "")) ? 1 : 0;
}

uint32_t vorlin_appkit_close_view(void* host, uint64_t window_id, const char* label, uint64_t label_len) noexcept {
  if (host == nullptr) return 0;
  return hostOf(host)->closeNativeView(window_id, textOr(label, label_len, "")) ? 1 : 0;
}

uint32_t vorlin_appkit_adopt_view_surface(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                          void* surface) noexcept {
  if (host == nullptr || surface == nullptr) return 0;
  // The pointer has to be one that was a View* when it was turned into void*. A static_cast from
  // void* adjusts no address, so a pointer taken from another type of the same object may not
  // point at its View part.
  return hostOf(host)->adoptViewSurface(window_id, textOr(label, label_len, ""),
                                        static_cast<vorlin::standin::View*>(surface))
             ? 1
             : 0;
}

uint32_t vorlin_appkit_release_view_surface(void* host, uint64_t window_id, const char* label,
                                            uint64_t label_len) noexcept {
  if (host == nullptr) return 0;
  // The surface itself is not named; the window and the label have to find the view that adopted
  // it.
  return hostOf(host)->releaseViewSurface(window_id, textOr(label, label_len, "")) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// GPU surfaces

uint32_t vorlin_appkit_request_gpu_surface_frame(void* host, uint64_t window_id, const char* label,
                                                 uint64_t label_len) noexcept {
  if (host == nullptr) return 0;
  // Unlike vorlin_appkit_request_frame, this names one surface by its window and label, and it
  // uses the handle without the registry lock.
  return hostOf(host)->requestGpuSurfaceFrame(window_id, textOr(label, label_len, "")) ? 1 : 0;
}

uint32_t vorlin_appkit_note_gpu_surface_input(void* host, uint64_t window_id, const char* label,
                                              uint64_t label_len) noexcept {
  if (host == nullptr) return 0;
  return hostOf(host)->noteGpuSurfaceInput(window_id, textOr(label, label_len, "")) ? 1 : 0;
}

uint32_t vorlin_appkit_present_gpu_surface_pixels(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                                  uint64_t width, uint64_t height, double scale, uint32_t has_dirty,
                                                  double dirty_x, double dirty_y, double dirty_width,
                                                  double dirty_height, const uint8_t* pixels,
                                                  uint64_t length) noexcept {
  // Null pixels are accepted with a length of 0, which gives the host an empty span to judge. Null
  // with a length is refused, because the span would claim bytes that are not there.
  if (host == nullptr || (pixels == nullptr && length != 0)) return 0;
  // Built in any case, but its address is passed only when has_dirty is set; otherwise the host
  // gets null. It lives on this stack frame, so the host must not keep the pointer after the call.
  const vorlin::standin::Rect dirty{dirty_x, dirty_y, dirty_width, dirty_height};
  const std::span<const uint8_t> bytes(pixels, static_cast<size_t>(length));
  return hostOf(host)->presentGpuSurfacePixels(window_id, textOr(label, label_len, ""), width, height, scale,
                                               has_dirty != 0 ? &dirty : nullptr, bytes)
             ? 1
             : 0;
}

namespace {

// What both packet forms say besides their bytes.
vorlin::host::PacketPresentArgs packetArgs(double width, double height, double scale, uint8_t r, uint8_t g, uint8_t b,
                                           uint8_t a, uint32_t requiresRender, uint64_t commandCount,
                                           uint64_t unsupportedCommandCount, uint32_t representable) noexcept {
  // Shared by the JSON and the binary form, so that both describe a packet to the host in the same
  // way. A new field added here reaches both at once.
  vorlin::host::PacketPresentArgs args;
  args.width = width;
  args.height = height;
  args.scale = scale;
  // The clear colour is stored in the order red, green, blue, alpha.
  args.clear[0] = r;
  args.clear[1] = g;
  args.clear[2] = b;
  args.clear[3] = a;
  args.requiresRender = requiresRender != 0;
  args.commandCount = commandCount;
  args.unsupportedCommandCount = unsupportedCommandCount;
  args.representable = representable != 0;
  return args;
}

}  // namespace

int32_t vorlin_appkit_present_gpu_surface_packet(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                                 double width, double height, double scale, uint8_t r, uint8_t g,
                                                 uint8_t b, uint8_t a, uint32_t requires_render, uint64_t command_count,
                                                 uint64_t unsupported_count, uint32_t representable, const uint8_t* json,
                                                 uint64_t len) noexcept {
  // A null host answers -1 and not 0, because this call passes on the host's own signed answer
  // instead of a yes or no.
  if (host == nullptr) return -1;
  // Null bytes with a length read as no bytes, which no packet is.
  const std::span<const uint8_t> packet(json, json != nullptr ? static_cast<size_t>(len) : 0);
  // The numbers beside the packet are the caller's own statements about it. They are not compared
  // with the packet's bytes at this level.
  return hostOf(host)->presentGpuSurfacePacketJson(
      window_id, textOr(label, label_len, ""),
      packetArgs(width, height, scale, r, g, b, a, requires_render, command_count, unsupported_count, representable),
      packet);
}

int32_t vorlin_appkit_present_gpu_surface_packet_binary(void* host, uint64_t window_id, const char* label,
                                                        uint64_t label_len, double width, double height, double scale,
                                                        uint8_t r, uint8_t g, uint8_t b, uint8_t a,
                                                        uint32_t requires_render, uint64_t command_count,
                                                        uint64_t unsupported_count, uint32_t representable,
                                                        const uint8_t* bytes, uint64_t len) noexcept {
  if (host == nullptr) return -1;
  // Null bytes with a length read as no bytes, which no packet is.
  const std::span<const uint8_t> packet(bytes, bytes != nullptr ? static_cast<size_t>(len) : 0);
  // Differs from the JSON form only in the host method that reads the bytes; the label, the
  // arguments and the handling of null are the same.
  return hostOf(host)->presentGpuSurfacePacketBinary(
      window_id, textOr(label, label_len, ""),
      packetArgs(width, height, scale, r, g, b, a, requires_render, command_count, unsupported_count, representable),
      packet);
}

uint32_t vorlin_appkit_upload_gpu_surface_image(void* host, uint64_t image_id, uint64_t width, uint64_t height,
                                                const uint8_t* rgba, uint64_t len) noexcept {
  if (host == nullptr || (rgba == nullptr && len != 0)) return 0;
  const std::span<const uint8_t> bytes(rgba, static_cast<size_t>(len));
  // No window or label is given: the image belongs to the host as a whole under its id. Its sides
  // and the byte count travel separately, and comparing them is left to the host.
  return hostOf(host)->uploadGpuSurfaceImage(image_id, width, height, bytes) ? 1 : 0;
}

uint32_t vorlin_appkit_remove_gpu_surface_image(void* host, uint64_t image_id) noexcept {
  if (host == nullptr) return 0;
  return hostOf(host)->removeGpuSurfaceImage(image_id) ? 1 : 0;
}

uint32_t vorlin_appkit_show_context_menu(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                         uint64_t token, const VorlinAppKitContextMenuItem* items, double x, double y,
                                         uint64_t count) noexcept {
  // A menu without items may come with a null list; a null list with a count is refused before it
  // is read.
  if (host == nullptr || (items == nullptr && count != 0)) return 0;
  using vorlin::host::ContextMenuItemArgs;
  constexpr size_t kCapacity = vorlin::standin::TrackedPopUpMenu::kEntryCapacity;
  // A fixed array on the stack, so the number of entries copied must be limited before the loop.
  ContextMenuItemArgs args[kCapacity];
  // Entries beyond the capacity are left out and the first ones are kept: a count of kCapacity + 3
  // loses its last three. The comparison is made on the full 64-bit count, before the cast could
  // shorten it.
  const size_t n = count < kCapacity ? static_cast<size_t>(count) : kCapacity;
  for (size_t i = 0; i < n; ++i) {
    const VorlinAppKitContextMenuItem& item = items[i];
    // Undecodable bytes give the empty title.
    args[i].label = textOr(item.label, item.labelLen, "");
    args[i].itemId = item.itemId;
    args[i].enabled = item.enabled != 0;
    args[i].separator = item.separator != 0;
  }
  // The span covers just the n entries filled above. The array ends with this call, so the host
  // has to copy whatever it needs while the menu is open.
  return hostOf(host)->showContextMenu(window_id, textOr(label, label_len, ""), token,
                                       std::span<const ContextMenuItemArgs>(args, n), x, y)
             ? 1
             : 0;
}

uint32_t vorlin_appkit_update_widget_accessibility(void* host, uint64_t window_id, const char* label,
                                                   uint64_t label_len, const VorlinAppKitWidgetAccessibilityNode* nodes,
                                                   uint64_t count) noexcept {
  if (host == nullptr || (nodes == nullptr && count != 0)) return 0;
  // A list that is too long is refused whole, unlike a context menu, which is cut to its capacity.
  if (count > vorlin::host::SurfaceAccessibilityRecord::kEntryCapacity) return 0;
  const std::span<const VorlinAppKitWidgetAccessibilityNode> list(nodes, static_cast<size_t>(count));
  return hostOf(host)->updateWidgetAccessibility(window_id, textOr(label, label_len, ""), list) ? 1 : 0;
}

uint32_t vorlin_appkit_set_gpu_surface_scroll_drivers(void* host, uint64_t window_id, const char* label,
                                                      uint64_t label_len, const VorlinAppKitScrollDriver* drivers,
                                                      uint64_t count, const double* occluders,
                                                      uint64_t occluder_count) noexcept {
  if (host == nullptr || (drivers == nullptr && count != 0) || (occluders == nullptr && occluder_count != 0)) return 0;
  // Either list being too long refuses the whole call, so drivers are not set without their
  // occluders. The limit on occluder_count also comes before the multiplication by 4 below and
  // keeps that product small.
  if (count > VorlinAppKitHost::kScrollDriverCapacity || occluder_count > VorlinAppKitHost::kOccluderCapacity) return 0;
  // Each occluder is four doubles in a row, so a count of 3 makes a span of 12. The drivers are
  // counted one by one.
  return hostOf(host)->setGpuSurfaceScrollDrivers(
             window_id, textOr(label, label_len, ""),
             std::span<const VorlinAppKitScrollDriver>(drivers, static_cast<size_t>(count)),
             std::span<const double>(occluders, static_cast<size_t>(occluder_count) * 4))
             ? 1
             : 0;
}

void vorlin_appkit_set_snapshot_callback(void* host, vorlin_appkit_snapshot_callback callback, void* context) noexcept {
  if (host == nullptr) return;
  hostOf(host)->setSnapshotCallback(callback, context);
}

uint32_t vorlin_appkit_test_play_input_line(void* host, const char* line, uint64_t line_len, uint64_t number) noexcept {
  if (host == nullptr) return 0;
  // The line goes on as raw bytes, without a UTF-8 test. A null line is the empty text, whatever
  // its length says.
  const std::string_view text = line != nullptr ? std::string_view(line, static_cast<size_t>(line_len)) : "";
  return hostOf(host)->playInputLine(text, number) ? 1 : 0;
}

uint32_t vorlin_appkit_test_answer_context_menu(void* host, uint32_t item_id) noexcept {
  if (host == nullptr) return 0;
  return hostOf(host)->answerContextMenu(item_id) ? 1 : 0;
}

uint32_t vorlin_appkit_test_set_packet_mode(void* host, VorlinAppKitPacketMode mode) noexcept {
  using vorlin::host::PacketMode;
  if (host == nullptr || mode > VorlinAppKitPacketModePixels) return 0;
  // The entries have to follow the values of the C enum, starting at 0 and ending with the pixels
  // mode, which is the bound tested above. A new mode needs an entry here and a new bound, or the
  // index would be refused or pick the wrong one.
  static constexpr PacketMode kModes[] = {PacketMode::full, PacketMode::nopatch, PacketMode::nobinary,
                                          PacketMode::pixels};
  hostOf(host)->setPacketMode(kModes[mode]);
  return 1;
}

uint32_t vorlin_appkit_test_gpu_surface_packet_stats(void* host, uint64_t window_id, const char* label,
                                                     uint64_t label_len, VorlinAppKitPacketStats* out) noexcept {
  if (out == nullptr) return 0;
  *out = VorlinAppKitPacketStats{};
  // The record stays the host's; it is only read here and not kept. The output was cleared first,
  // so a null host or an unknown surface leaves zeros behind, not the numbers of an earlier call.
  const vorlin::host::SurfacePacketRecord* r =
      host != nullptr ? hostOf(host)->surfacePackets(window_id, textOr(label, label_len, "")) : nullptr;
  if (r == nullptr) return 0;
  out->accepted = r->accepted;
  out->patches = r->patches;
  out->refused = r->refused;
  out->loadAction = r->loadAction;
  out->generation = r->lastGeneration;
  out->bytes = r->bytes;
  out->commands = r->commands;
  // The size comes from the destination, so the record's clear colour must have at least as many
  // bytes. If one of the two arrays changes, change the other with it.
  std::memcpy(out->clear, r->clear, sizeof out->clear);
  out->width = r->width;
  out->height = r->height;
  out->scale = r->scale;
  return 1;
}

uint32_t vorlin_appkit_test_gpu_surface_table(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                              uint64_t* generation, uint64_t* count) noexcept {
  const vorlin::host::VorlinMetalSurfaceView* v =
      host != nullptr ? hostOf(host)->surfaceView(window_id, textOr(label, label_len, "")) : nullptr;
  // The generation and the count mean something only while the view holds retained state. Without
  // it both outputs become 0, so old numbers do not leak out.
  const bool valid = v != nullptr && v->hasCanvasRetainedState;
  // Either output may be null; the return value alone still says whether there is a table.
  if (generation != nullptr) *generation = valid ? v->canvasRetainedGeneration : 0;
  if (count != nullptr) *count = valid ? v->canvasRetainedOrderCount : 0;
  return valid ? 1 : 0;
}

uint64_t vorlin_appkit_test_gpu_surface_table_entry(void* host, uint64_t window_id, const char* label,
                                                    uint64_t label_len, uint64_t index, uint64_t* key, uint8_t* buffer,
                                                    uint64_t capacity) noexcept {
  // Cleared before any test, so each answer without an entry leaves a key of 0.
  if (key != nullptr) *key = 0;
  const vorlin::host::VorlinMetalSurfaceView* v =
      host != nullptr ? hostOf(host)->surfaceView(window_id, textOr(label, label_len, "")) : nullptr;
  // The order of the tests matters: the view must exist before its fields are read. Valid indices
  // run from 0 to the count less one.
  if (v == nullptr || !v->hasCanvasRetainedState || index >= v->canvasRetainedOrderCount) return 0;
  const uint64_t k = v->canvasRetainedOrder[static_cast<size_t>(index)];
  // The order list holds keys only, and the command is found by its key in a second structure. A
  // key without a command counts as no entry.
  const vorlin::host::PacketCommandRef* command = v->canvasRetainedCommands.find(k);
  if (command == nullptr) return 0;
  if (key != nullptr) *key = k;
  // Called with an empty span, the writer stores nothing and returns the length it would need; the
  // second call below then writes into exactly that many bytes.
  const size_t n = vorlin::host::writePacketValueJson(command->value(), {});
  // The text is written whole or not at all. With 120 bytes to write and a capacity of 100, the
  // buffer is left alone and 120 is returned, so the caller can come back with enough room. No
  // terminating zero is counted in n.
  if (buffer != nullptr && n <= capacity) {
    (void)vorlin::host::writePacketValueJson(command->value(), {reinterpret_cast<char*>(buffer), n});
  }
  return n;
}

uint64_t vorlin_appkit_test_gpu_surface_image_count(void* host) noexcept {
  // A null host and an empty store both give 0.
  return host != nullptr ? hostOf(host)->canvasImageStore().count() : 0;
}

uint64_t vorlin_appkit_test_gpu_surface_image(void* host, uint64_t image_id, uint64_t* width, uint64_t* height,
                                              uint8_t* buffer, uint64_t capacity) noexcept {
  // Holding a shared pointer keeps the pixels alive until the copy below is done, even if the
  // store lets go of the image in the meantime.
  const std::shared_ptr<const vorlin::host::CanvasImage> image =
      host != nullptr ? hostOf(host)->canvasImageStore().find(image_id) : nullptr;
  if (width != nullptr) *width = image != nullptr ? image->width : 0;
  if (height != nullptr) *height = image != nullptr ? image->height : 0;
  if (image == nullptr) return 0;
  // Widening the first factor makes the whole product size_t. In 32 bits, 40000 x 40000 x 4 would
  // wrap, since it is 6,400,000,000.
  const size_t n = size_t{image->width} * image->height * 4;
  // Copied only when all of it fits. The size is returned either way, so a null buffer asks for
  // the size, and 0 means that there is no such image.
  if (buffer != nullptr && n <= capacity) std::memcpy(buffer, image->rgba.get(), n);
  return n;
}

// ---------------------------------------------------------------------------
// Credential store

int64_t vorlin_appkit_credential_get(const char* service, uint64_t service_len, const char* account,
                                     uint64_t account_len, uint8_t* buffer, uint64_t capacity) noexcept {
  // Here a text that cannot be decoded is an error and gets no fallback: an empty service or
  // account would ask the store about a different entry than the caller meant.
  const auto s = decodeText(service, service_len);
  const auto a = decodeText(account, account_len);
  // A null buffer is no size query (a capacity of 0 is one).
  if (!s || !a || buffer == nullptr) return -static_cast<int64_t>(errorValue(ErrorName::InvalidCredentialOptions));
  // Read whole, so that a buffer too small still learns the length it needs.
  uint8_t secret[vorlin::standin::keychain::kMaxSecretBytes];
  const auto got = vorlin::standin::keychain::get(*s, *a, secret);
  // Failures are the negated number of the error name, which leaves the positive range for
  // lengths.
  if (!got) return -static_cast<int64_t>(errorValue(got.error()));
  const size_t n = *got;
  // A secret of 32 bytes and a capacity of 16 copies nothing and returns 32. The buffer gets the
  // whole secret or none of it, so a caller has to compare the answer with its capacity before
  // using the bytes.
  if (n != 0 && n <= capacity) std::memcpy(buffer, secret, n);
  // Wipes the stack copy before either return below. A plain memset could be removed by the
  // compiler, because the array is not read again.
  explicit_bzero(secret, n);
  // An empty secret is no credential: nothing can use it.
  if (n == 0) return -static_cast<int64_t>(errorValue(ErrorName::CredentialNotFound));
  return static_cast<int64_t>(n);
}

uint32_t vorlin_appkit_credential_set(const char* service, uint64_t service_len, const char* account,
                                      uint64_t account_len, const uint8_t* secret, uint64_t secret_len) noexcept {
  // Decodes the names as the read does, so a secret stored under them can be asked for again with
  // the same bytes.
  const auto s = decodeText(service, service_len);
  const auto a = decodeText(account, account_len);
  const auto bytes = secretBytes(secret, secret_len);
  // An empty secret is refused before the store is touched: it would read
  // back as no credential.
  if (!s || !a || !bytes || bytes->empty()) return errorValue(ErrorName::InvalidCredentialOptions);
  const std::span<const uint8_t> given(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
  // The error name goes out as its own unsigned number, not negated as in
  // vorlin_appkit_credential_get, because there is no length to tell it from.
  return errorValue(vorlin::errorOf(vorlin::standin::keychain::set(*s, *a, given)));
}

uint32_t vorlin_appkit_credential_delete(const char* service, uint64_t service_len, const char* account,
                                         uint64_t account_len) noexcept {
  const auto s = decodeText(service, service_len);
  const auto a = decodeText(account, account_len);
  // Refused before the store is asked, so undecodable names cannot remove some other entry.
  if (!s || !a) return errorValue(ErrorName::InvalidCredentialOptions);
  return errorValue(vorlin::errorOf(vorlin::standin::keychain::remove(*s, *a)));
}

// ---------------------------------------------------------------------------
// Status item

void vorlin_appkit_set_tray_callback(void* host, vorlin_appkit_tray_callback callback, void* context) noexcept {
  if (host == nullptr) return;
  hostOf(host)->setTrayCallback(callback, context);
}

void vorlin_appkit_create_tray(void* host, const char* icon_path, uint64_t icon_path_len, const char* title,
                               uint64_t title_len, const char* tooltip, uint64_t tooltip_len) noexcept {
  if (host == nullptr) return;
  // A null icon path arrives as "not given", while bad bytes arrive as a given but empty text. The
  // host can therefore treat a missing icon, title or tooltip differently from an empty one.
  hostOf(host)->createTray(givenText(icon_path, icon_path_len), givenText(title, title_len),
                           givenText(tooltip, tooltip_len));
}

void vorlin_appkit_update_tray_menu(void* host, const uint32_t* item_ids, const char* const* label_ptrs,
                                    const uint64_t* label_lens, const uint32_t* separators, const uint32_t* enabled,
                                    uint64_t count) noexcept {
  if (host == nullptr) return;
  // The count covers all five arrays, with entry i of each describing item i. They are passed on
  // unread.
  hostOf(host)->updateTrayMenu(item_ids, label_ptrs, label_lens, separators, enabled, count);
}

void vorlin_appkit_update_tray_title(void* host, const char* title, uint64_t title_len) noexcept {
  if (host == nullptr) return;
  // Nothing given becomes the empty title, so this call has no way to say "keep the old one".
  hostOf(host)->updateTrayTitle(givenText(title, title_len).value_or(std::string_view{}));
}

void vorlin_appkit_remove_tray(void* host) noexcept {
  if (host == nullptr) return;
  hostOf(host)->removeTray();
}

// ---------------------------------------------------------------------------
// Video

int32_t vorlin_appkit_video_load(void* host, const char* path, uint64_t path_len, uint64_t token,
                                 vorlin_appkit_video_push_fn push, void* push_context) noexcept {
  if (host == nullptr) return 1;
  // A path that is not UTF-8 is the empty path: no file there.
  return hostOf(host)->videoLoadPath(textOr(path, path_len, ""), token, push, push_context);
}

int32_t vorlin_appkit_video_load_url(void* host, const char* url, uint64_t url_len, uint64_t token,
                                     vorlin_appkit_video_push_fn push, void* push_context) noexcept {
  // A null host answers 2 here but 1 in the path form. The two audio loads use the same pair of
  // numbers, so keep all four in step when changing one.
  if (host == nullptr) return 2;
  return hostOf(host)->videoLoadURL(textOr(url, url_len, ""), token, push, push_context);
}

// The null test comes first and stops the call through the handle. The conditional applies to the
// whole "and", so a null host and a host that refuses both give 0.
uint32_t vorlin_appkit_video_play(void* host) noexcept { return host != nullptr && hostOf(host)->videoPlay() ? 1 : 0; }

void vorlin_appkit_video_pause(void* host) noexcept {
  // The C call has no return value, so the host's answer is dropped; the cast to void says that
  // this is on purpose.
  if (host != nullptr) (void)hostOf(host)->videoPause();
}

void vorlin_appkit_video_stop(void* host) noexcept {
  if (host != nullptr) (void)hostOf(host)->videoStop();
}

uint32_t vorlin_appkit_video_seek(void* host, uint64_t position_ms) noexcept {
  return host != nullptr && hostOf(host)->videoSeekToMs(position_ms) ? 1 : 0;
}

void vorlin_appkit_video_set_volume(void* host, double volume) noexcept {
  // The volume is passed on as given; no range is applied at this level.
  if (host != nullptr) (void)hostOf(host)->videoSetVolume(volume);
}

void vorlin_appkit_video_set_muted(void* host, uint32_t muted) noexcept {
  if (host != nullptr) (void)hostOf(host)->videoSetMuted(muted != 0);
}

void vorlin_appkit_video_set_loop(void* host, uint32_t loop) noexcept {
  if (host != nullptr) (void)hostOf(host)->videoSetLoop(loop != 0);
}

// ---------------------------------------------------------------------------
// Audio

int32_t vorlin_appkit_audio_load(void* host, const char* path, uint64_t path_len) noexcept {
  if (host == nullptr) return 1;
  const auto p = decodeText(path, path_len);
  // Unlike the video load, an undecodable path does not go on as the empty path. It is answered
  // here with the same 1 as a null host, and the host is not called.
  if (!p) return 1;
  return hostOf(host)->audioLoadPath(*p);
}

int32_t vorlin_appkit_audio_load_url(void* host, const char* url, uint64_t url_len, const char* cache_path,
                                     uint64_t cache_path_len, uint64_t expected_bytes) noexcept {
  if (host == nullptr) return 2;
  const auto u = decodeText(url, url_len);
  // The cache path is optional: null gives the empty path, whatever its length says. One that is
  // given has to decode, or the whole load is refused with 2 and not quietly done without it.
  const auto c = cache_path == nullptr ? std::optional<std::string_view>(std::string_view{})
                                       : decodeText(cache_path, cache_path_len);
  if (!u || !c) return 2;
  return hostOf(host)->audioLoadURL(*u, *c, expected_bytes);
}

uint32_t vorlin_appkit_audio_play(void* host) noexcept {
  return host != nullptr && hostOf(host)->audioPlay() ? 1u : 0u;
}

void vorlin_appkit_audio_pause(void* host) noexcept {
  if (host != nullptr) (void)hostOf(host)->audioPause();
}

void vorlin_appkit_audio_stop(void* host) noexcept {
  if (host != nullptr) (void)hostOf(host)->audioStop();
}

uint32_t vorlin_appkit_audio_seek(void* host, uint64_t position_ms) noexcept {
  // The position goes on in milliseconds as given; whether it lies within the sound is for the
  // host to answer.
  return host != nullptr && hostOf(host)->audioSeekToMs(position_ms) ? 1u : 0u;
}

void vorlin_appkit_audio_set_volume(void* host, double volume) noexcept {
  if (host != nullptr) (void)hostOf(host)->audioSetVolume(volume);
}

}  // extern "C"
