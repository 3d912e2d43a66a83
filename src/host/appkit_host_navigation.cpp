// The navigation policy: which URLs a web view may navigate to, and the
// external links handed to the default browser.
#include "host/appkit_host.hpp"
#include "standin/workspace.hpp"

namespace vorlin::host {

bool VorlinAppKitHost::allowsNavigationURL(const UrlParts* url) const noexcept {
  if (url == nullptr || url->scheme.empty()) return true;
  const std::string_view scheme = url->scheme;
  if (scheme.size() == 5) {
    bool about = true;
    for (size_t i = 0; i < 5 && about; ++i) {
      const char c = scheme[i];
      about = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == "about"[i];
    }
    if (about) return true;
  }
  return VorlinPolicyListMatches(allowedNavigationOrigins_, *url);
}

bool VorlinAppKitHost::openExternalURLIfAllowed(const UrlParts& url) noexcept {
  if (externalLinkAction_ != 1 || !VorlinPolicyListMatches(allowedExternalUrls_, url)) return false;
  // What the workspace answers does not change the outcome: the URL was handed over.
  (void)standin::workspace::openUrl(url.absolute);
  return true;
}

NavigationDecision VorlinAppKitHost::decidePolicyForNavigation(const UrlParts* url, NavigationTarget target,
                                                               bool& openedExternal) noexcept {
  openedExternal = false;
  const bool allowed = target == NavigationTarget::subFrame || allowsNavigationURL(url);
  const NavigationDecision decision = decideNavigation(target, allowed);
  if (decision.offersExternal && url != nullptr) openedExternal = openExternalURLIfAllowed(*url);
  return decision;
}

}  // namespace vorlin::host
