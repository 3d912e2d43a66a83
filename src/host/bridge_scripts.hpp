#pragma once
// The texts the host makes for the page bridge: the scripts that hand a
// response or a window event to the page, the detail of the navigation
// event, and the origin of the frame that posted a message.
//
// A response and a detail are inserted into the page as script text, so each
// goes in only when it is exactly one JSON value (UTF-8, nothing but white
// space around it): anything else could close the call and run code of its
// own. A text that is not one value goes in as "{}" (a response) or "null"
// (a detail).
//
// Each writer has a ByteCounter form that measures what the ByteWriter form
// writes; the writers fail only when the writer does (WriteFailed).
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/root/fixed.hpp"

namespace vorlin::host {

inline constexpr std::string_view kNavigateEventName = "webview:navigate";

// True when `text` is one well-formed JSON value in UTF-8 with nothing but
// JSON white space before and after it.
[[nodiscard]] bool isOneJsonValue(std::string_view text) noexcept;

// "window.omber&&window.omber._complete(RESPONSE);"
[[nodiscard]] Status writeResponseScript(ByteWriter& w, std::string_view response) noexcept;
[[nodiscard]] Status writeResponseScript(ByteCounter& w, std::string_view response) noexcept;

// "window.omber&&window.omber._emit(NAME,DETAIL);" with the name as a JSON
// string ("" when the name is not UTF-8).
[[nodiscard]] Status writeEventScript(ByteWriter& w, std::string_view name, std::string_view detail) noexcept;
[[nodiscard]] Status writeEventScript(ByteCounter& w, std::string_view name, std::string_view detail) noexcept;

// The detail of the navigation event, {"windowId":N,"label":…,"url":…}; "{}"
// when the label or the URL is not UTF-8.
[[nodiscard]] Status writeNavigationDetail(ByteWriter& w, uint64_t windowId, std::string_view label,
                                           std::string_view url) noexcept;
[[nodiscard]] Status writeNavigationDetail(ByteCounter& w, uint64_t windowId, std::string_view label,
                                           std::string_view url) noexcept;

// The origin text of a frame's security origin: "omber://inline" for an
// empty or "about" protocol (inline HTML has no usable origin);
// "PROTOCOL://HOST", with ":PORT" when the port is 1 or more; and
// "PROTOCOL://local" when the host is empty. The host is kept as given.
[[nodiscard]] Status writeBridgeOrigin(ByteWriter& w, std::string_view protocol, std::string_view host,
                                       int64_t port) noexcept;
[[nodiscard]] Status writeBridgeOrigin(ByteCounter& w, std::string_view protocol, std::string_view host,
                                       int64_t port) noexcept;

// One covered part of a web view, in CSS pixels from the page's top left.
struct CoveredRect {
  double x = 0, y = 0, width = 0, height = 0;
};

// The covered-rect script (covered_rects.js) called with the rects as a JSON
// array of {"x","y","width","height"}, each number with three decimals:
// the page keeps one block per rect that swallows the mouse; an empty array
// removes them.
[[nodiscard]] Status writeCoveredRectsScript(ByteWriter& w, std::span<const CoveredRect> rects) noexcept;
[[nodiscard]] Status writeCoveredRectsScript(ByteCounter& w, std::span<const CoveredRect> rects) noexcept;

}  // namespace vorlin::host
