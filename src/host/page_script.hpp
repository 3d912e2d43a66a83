#pragma once
// The page script injected into every web view with the bridge: it defines
// `window.omber`, whose calls post requests to the `vorlinBridge` message
// handler and settle when the host hands the response back through
// `window.omber._complete`; `window.omber._emit` delivers window events.
// Its source is page_script.js beside this header, embedded when the host is
// built; so is covered_rects.js, the function that keeps a page's covered
// rects as blocks that swallow the mouse.
#include <string_view>

namespace vorlin::host {

// The script's text, UTF-8.
[[nodiscard]] std::string_view pageScriptText() noexcept;
// A function expression taking the array of covered rects.
[[nodiscard]] std::string_view coveredRectsScriptText() noexcept;

}  // namespace vorlin::host
