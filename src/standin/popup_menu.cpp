// Pop-up menus: the one menu that tracks, the answers scripted for the
// menus to come, and the user's answer to the tracking one.
#include "standin/popup_menu.hpp"

#include "standin/application.hpp"
#include "standin/call_log.hpp"

namespace vorlin::standin {

void Application::popUpMenu(uint64_t windowId, std::string_view viewLabel, double x, double y,
                            std::span<const PopUpMenuItem> items, PopUpClosedFn closed, void* context,
                            void (*drop)(void* context)) noexcept {
  // Only one menu tracks at a time: the one that tracked is dismissed, as a
  // click elsewhere would.
  if (popUpTracking_) closePopUp(false, 0);
  TrackedPopUpMenu& m = popUp_;
  const size_t count =
      items.size() < TrackedPopUpMenu::kEntryCapacity ? items.size() : TrackedPopUpMenu::kEntryCapacity;
  bool kept = m.viewLabel.assign(viewLabel);
  for (size_t i = 0; i < count && kept; ++i) {
    PopUpMenuEntry& e = m.entries[i];
    e.representedId = items[i].representedId;
    e.enabled = items[i].enabled;
    e.separator = items[i].separator;
    kept = e.title.assign(items[i].separator ? std::string_view{} : items[i].title);
  }
  m.windowId = windowId;
  m.x = x;
  m.y = y;
  m.count = kept ? count : 0;
  m.closed = closed;
  m.context = context;
  m.drop = drop;

  call_log::LineBuilder line;
  line.raw("context-menu").number("window", windowId).text("label", viewLabel).number("x", x).number("y", y);
  line.raw(" items=");
  for (size_t i = 0; i < m.count; ++i) {
    const PopUpMenuEntry& e = m.entries[i];
    if (i > 0) line.raw(",");
    if (e.separator) {
      line.raw("-");
      continue;
    }
    char digits[16];
    size_t n = 0;
    uint32_t id = e.representedId;
    do {
      digits[sizeof digits - 1 - n++] = static_cast<char>('0' + id % 10);
      id /= 10;
    } while (id != 0);
    line.raw(std::string_view(digits + sizeof digits - n, n)).raw(":").encoded(e.title.view(), ",:");
    if (!e.enabled) line.raw(":d");
  }
  line.note();

  popUpTracking_ = true;
  // A menu that could not be copied shows nothing to choose: it closes as
  // dismissed.
  if (!kept) {
    closePopUp(false, 0);
    return;
  }
  takeScriptedAnswers();
}

bool Application::scriptPopUpAnswer(const PopUpAnswer& answer) noexcept {
  if (scriptedCount_ == kScriptedAnswerCapacity) return false;
  scripted_[(scriptedHead_ + scriptedCount_) % kScriptedAnswerCapacity] = answer;
  ++scriptedCount_;
  return true;
}

void Application::takeScriptedAnswers() noexcept {
  while (popUpTracking_ && scriptedCount_ > 0) {
    const PopUpAnswer a = scripted_[scriptedHead_];
    scriptedHead_ = (scriptedHead_ + 1) % kScriptedAnswerCapacity;
    --scriptedCount_;
    (void)answerPopUpMenu(a);
  }
}

bool Application::answerPopUpMenu(const PopUpAnswer& answer) noexcept {
  if (!popUpTracking_) return false;
  if (answer.dismiss) {
    closePopUp(false, 0);
    return true;
  }
  const PopUpMenuEntry* e = popUp_.choosable(answer.itemId);
  if (e == nullptr) return false;
  closePopUp(true, e->representedId);
  return true;
}

void Application::closePopUp(bool chosen, uint32_t representedId) noexcept {
  popUpTracking_ = false;
  const PopUpClosedFn fn = popUp_.closed;
  void* context = popUp_.context;
  popUp_.closed = nullptr;
  popUp_.context = nullptr;
  popUp_.drop = nullptr;
  // Last: the caller may pop the next menu up from here.
  if (fn != nullptr) fn(context, chosen, chosen ? representedId : 0);
}

}  // namespace vorlin::standin
