// Context menus: the menu popped up over a native view or a window's content
// view on the next turn of the main queue, and its choice reported as kind
// 19 on the turn after it closed, once per menu and with the menu's token.
#include <new>

#include "host/appkit_host.hpp"
#include "standin/session_script.hpp"

namespace vorlin::host {
namespace {

// One menu from the call to its report: what the two main-queue hops need,
// copied, since the caller's entries live only during the call.
struct PendingContextMenu {
  static constexpr size_t kItemCapacity = standin::TrackedPopUpMenu::kEntryCapacity;
  VorlinAppKitHost* host = nullptr;
  uint64_t windowId = 0;
  uint64_t token = 0;
  // The label as given (reported back), and the view the menu opens over
  // (empty: the content view).
  standin::OwnedBytes label;
  standin::OwnedBytes viewLabel;
  double x = 0, y = 0;  // in the view, window-system orientation
  standin::OwnedBytes titles[kItemCapacity];
  standin::PopUpMenuItem items[kItemCapacity];
  size_t count = 0;
  // The menu target's choice: 0 until an entry is chosen.
  uint32_t selectedItemId = 0;
};

void dropPending(void* pending) noexcept { delete static_cast<PendingContextMenu*>(pending); }

void reportChoice(void* context) noexcept {
  auto* p = static_cast<PendingContextMenu*>(context);
  const std::string_view label = p->label.view();
  VorlinAppKitEvent e{.kind = VorlinAppKitEventKindContextMenuChoice, .windowId = p->windowId};
  e.viewLabel = VorlinAppKitText{label.data(), label.size()};
  e.timestampNs = p->host->application().wallClockNs();
  e.targetId = p->token;
  e.contextItemId = p->selectedItemId;
  p->host->emitEvent(e);
  delete p;
}

void menuClosed(void* context, bool chosen, uint32_t representedId) noexcept {
  auto* p = static_cast<PendingContextMenu*>(context);
  if (chosen) p->selectedItemId = representedId;
  // Reported from the loop, never from inside the menu's tracking.
  if (!p->host->application().post(standin::Block{&reportChoice, p, &dropPending})) delete p;
}

void popUp(void* context) noexcept {
  auto* p = static_cast<PendingContextMenu*>(context);
  p->host->application().popUpMenu(p->windowId, p->viewLabel.view(), p->x, p->y,
                                   std::span<const standin::PopUpMenuItem>(p->items, p->count), &menuClosed, p,
                                   &dropPending);
}

}  // namespace

bool VorlinAppKitHost::showContextMenu(uint64_t windowId, std::string_view label, uint64_t token,
                                       std::span<const ContextMenuItemArgs> items, double x, double y) noexcept {
  // A native view of any kind under the label, else the content view of a
  // window the host made; the main window counts only while it is open.
  const standin::View* view = label.empty() ? nullptr : app_->view(windowId, label);
  const standin::Window* window = view != nullptr ? app_->window(windowId) : windowWithId(windowId);
  if (items.empty() || (view == nullptr && window == nullptr)) return false;

  auto* p = new (std::nothrow) PendingContextMenu();
  if (p == nullptr) return false;
  p->host = this;
  p->windowId = windowId;
  p->token = token;
  const size_t count =
      items.size() < PendingContextMenu::kItemCapacity ? items.size() : PendingContextMenu::kItemCapacity;
  bool ok = p->label.assign(label) && p->viewLabel.assign(view != nullptr ? label : std::string_view{});
  for (size_t i = 0; i < count && ok; ++i) {
    const ContextMenuItemArgs& a = items[i];
    ok = p->titles[i].assign(a.separator ? std::string_view{} : a.label);
    p->items[i] = standin::PopUpMenuItem{p->titles[i].view(), a.itemId, a.enabled, a.separator};
  }
  p->count = count;
  // The point comes from the view's top left; the window system counts from
  // the bottom left unless the view is flipped.
  const bool flipped = view != nullptr && view->flipped;
  const double height = view != nullptr ? view->frame.height : window->contentRect().height;
  p->x = x;
  p->y = flipped ? y : height - y;
  if (!ok || !app_->post(standin::Block{&popUp, p, &dropPending})) {
    delete p;
    return false;
  }
  if (standin::session_script::recordOpen()) {
    standin::session_script::ContextMenuNoteItem noted[PendingContextMenu::kItemCapacity];
    for (size_t i = 0; i < count; ++i) {
      noted[i] = {items[i].itemId, items[i].label, items[i].enabled, items[i].separator};
    }
    standin::session_script::noteContextMenu(label, token, std::span(noted, count));
  }
  return true;
}

bool VorlinAppKitHost::answerContextMenu(uint32_t itemId) noexcept {
  const standin::PopUpAnswer answer{itemId == 0, itemId};
  return app_->answerPopUpMenu(answer);
}

}  // namespace vorlin::host
