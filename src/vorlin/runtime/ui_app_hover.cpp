/*
 * Copies the text a hover message borrows into storage its capture owns, and reads or sets the
 * chain of widgets under the pointer. The capture arena counts the bytes it hands out and refuses
 * to pass its limit; the copy functions for records assign the whole record, then point its text
 * at the arena. A chain that is read is a view into the runtime, not a copy, so it has to be used
 * before the chain changes.
 */
#include "vorlin/app/hover.hpp"

#include <cstring>

#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/core.hpp"

namespace vorlin::runtime::ui_app {

void* CaptureArena::allocate(size_t bytes, size_t align) noexcept {
  // Subtracting from the limit avoids an overflowing sum: with limit 100 and 90 used, a request
  // for 20 compares 90 with 80 and is refused.
  if (bytes > limit || used_ > limit - bytes) return nullptr;
  void* p = arena_.allocate(bytes, align);
  // Only granted requests count toward the limit, without any alignment padding.
  if (p != nullptr) used_ += bytes;
  return p;
}

bool CaptureArena::copy(std::string_view in, std::string_view& out) noexcept {
  if (in.empty()) {
    out = {};
    return true;
  }
  void* p = allocate(in.size(), 1);
  if (p == nullptr) return false;
  std::memcpy(p, in.data(), in.size());
  out = {static_cast<const char*>(p), in.size()};
  return true;
}

void CaptureArena::reset() noexcept {
  arena_.reset();
  used_ = 0;
}

void CaptureArena::release() noexcept {
  arena_.release();
  used_ = 0;
}

namespace {

CaptureOutcome hoverCopyOutcome(bool ok) noexcept {
  return ok ? CaptureOutcome::captured : CaptureOutcome::out_of_memory;
}

}  // namespace

CaptureOutcome deepCopyMsgValue(std::string_view& out, std::string_view in, CaptureArena& arena) noexcept {
  return hoverCopyOutcome(arena.copy(in, out));
}

CaptureOutcome deepCopyMsgValue(effects::FileResult& out, const effects::FileResult& in, CaptureArena& arena) noexcept {
  // The assignment leaves `out.data` borrowing the input's bytes until the copy replaces it, so
  // after a failure the record must be dropped, not used.
  out = in;
  return hoverCopyOutcome(arena.copy(in.data, out.data));
}

CaptureOutcome deepCopyMsgValue(effects::ExitResult& out, const effects::ExitResult& in, CaptureArena& arena) noexcept {
  out = in;
  // If the second text does not fit, the first stays in the arena until the next reset.
  return hoverCopyOutcome(arena.copy(in.stdout, out.stdout) && arena.copy(in.stderr, out.stderr));
}

CaptureOutcome deepCopyMsgValue(effects::ClipboardResult& out, const effects::ClipboardResult& in,
                                CaptureArena& arena) noexcept {
  out = in;
  return hoverCopyOutcome(arena.copy(in.text, out.text));
}

CaptureOutcome deepCopyMsgValue(effects::ChannelEvent& out, const effects::ChannelEvent& in,
                                CaptureArena& arena) noexcept {
  out = in;
  return hoverCopyOutcome(arena.copy(in.data, out.data));
}

CaptureOutcome deepCopyMsgValue(effects::LineResult& out, const effects::LineResult& in, CaptureArena& arena) noexcept {
  out = in;
  return hoverCopyOutcome(arena.copy(in.line, out.line));
}

CaptureOutcome deepCopyMsgValue(effects::PtyEvent& out, const effects::PtyEvent& in, CaptureArena& arena) noexcept {
  out = in;
  return hoverCopyOutcome(arena.copy(in.data, out.data));
}

CaptureOutcome deepCopyMsgValue(CanvasWidgetEdit& out, const CanvasWidgetEdit& in, CaptureArena& arena) noexcept {
  out = in;
  return hoverCopyOutcome(arena.copy(in.text, out.text));
}

HoverChainView currentHoverChain(const Runtime& runtime, uint64_t viewId, std::string_view label) noexcept {
  // The first hovered canvas is only the fallback; the view already being followed wins wherever
  // it stands in the list, as long as its chain is not empty.
  HoverChainView first;
  for (const auto& v : runtime.views) {
    if (!v.open || v.kind != platform::types::ViewKind::gpu_surface || v.widgets.hoverChain.empty()) continue;
    HoverChainView here{true, v.creationNumber, v.windowId, v.label.view(), v.widgets.hoverChain.span()};
    if (v.creationNumber == viewId && v.label.view() == label) return here;
    if (!first.found) first = here;
  }
  return first;
}

uint64_t canvasViewIdOf(const Runtime& runtime, uint64_t windowId, std::string_view label) noexcept {
  const auto index = canvas_frame::runtimeFindViewIndex(runtime, windowId, label);
  return index ? runtime.views[*index].creationNumber : 0;
}

Status setCanvasHoverChain(Runtime& runtime, uint64_t windowId, std::string_view label,
                           std::span<const uint64_t> ids) noexcept {
  // Refusing before the clear keeps the old chain, and is why the push results below can be
  // ignored.
  if (ids.size() > view_widget_tree::kMaxHoverChain) return fail(ErrorName::ResourceLimitReached);
  const auto index = canvas_frame::runtimeFindViewIndex(runtime, windowId, label);
  if (!index || runtime.views[*index].kind != platform::types::ViewKind::gpu_surface) {
    return fail(ErrorName::ViewNotFound);
  }
  auto& chain = runtime.views[*index].widgets.hoverChain;
  chain.clear();
  for (const uint64_t id : ids) (void)chain.push(id);
  return {};
}

}  // namespace vorlin::runtime::ui_app
