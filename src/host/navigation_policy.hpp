#pragma once
// What a web view may show: policy lists matched against URLs, and the
// decision on a navigation a page starts.
//
// Entry forms: "*" (every URL); an origin ("scheme://host", with ":port"
// when the URL has one; "scheme://local" for a URL of that scheme without
// host; "file://local" for every file URL; "omber://inline" for URLs without
// scheme and "about" URLs); a whole URL (exactly that text); a prefix
// pattern "scheme://host/path*" (the text before the "*" needs a scheme, a
// host and a non-empty path) that matches every URL starting with it.
#include <string>
#include <string_view>

#include "host/host_text.hpp"
#include "host/url_parts.hpp"

namespace vorlin::host {

// The origin text `url` is matched with: the scheme lower-cased, the host as
// written.
[[nodiscard]] std::string policyOriginText(const UrlParts& url) noexcept;

// True when an entry of `list` matches `url` (the first match decides; an
// empty list matches nothing).
[[nodiscard]] bool VorlinPolicyListMatches(const PolicyList& list, const UrlParts& url) noexcept;

// Which frame a navigation targets: the main frame, none (a request for a
// new window) or another frame (an iframe).
enum class NavigationTarget { mainFrame, noFrame, subFrame };

// What the host does with a navigation: allow it or cancel it, and on the
// way whether it sends the page's navigation event or offers the URL to the
// external-link step.
struct NavigationDecision {
  bool allow = false;
  bool sendsNavigationEvent = false;
  bool offersExternal = false;
};

// A sub-frame navigation is allowed without checks; any other is allowed
// (with its navigation event) when the policy allows its URL, else offered
// to the external-link step and cancelled whatever that step does.
[[nodiscard]] constexpr NavigationDecision decideNavigation(NavigationTarget target, bool allowedByPolicy) noexcept {
  if (target == NavigationTarget::subFrame) return {true, false, false};
  if (allowedByPolicy) return {true, true, false};
  return {false, false, true};
}

}  // namespace vorlin::host
