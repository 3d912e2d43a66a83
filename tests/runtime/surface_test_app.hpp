#pragma once
// An application for the surface and context-menu flow tests: it keeps a
// copy of every runtime event it receives (strings owned) and can be told to
// fail on one kind, or run a hook on each event.
#include <functional>
#include <string>
#include <vector>

#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/events.hpp"

namespace vorlin::test::surface_app {

using runtime::App;
using runtime::RuntimeEvent;
using runtime::RuntimeEventKind;

struct Seen {
  RuntimeEventKind kind{};
  runtime::CanvasWidgetPayload canvas{};
  std::string label;  // canvas.label, owned
  runtime::CanvasWidgetScrollReport scroll{};
  runtime::CanvasWidgetKeyboardEvent keyboard{};
  std::string keyboardLabel, key, text, editText;
  platform::types::GpuSurfaceResizedPayload resized{};
  std::string resizedLabel;
  platform::types::GpuSurfaceInput input{};
  platform::types::AudioPayload audio{};
  platform::types::VideoPayload video{};
};

struct RecordingApp {
  std::vector<Seen> seen;
  ErrorName failWith = ErrorName::Success;
  RuntimeEventKind failOn = RuntimeEventKind::lifecycle;
  // Runs after the event is recorded, as an application's handler would.
  std::function<void(const RuntimeEvent&)> onEvent;

  static Status event(void* c, runtime::Runtime*, const RuntimeEvent* e) noexcept {
    auto* self = static_cast<RecordingApp*>(c);
    Seen s;
    s.kind = e->kind;
    s.canvas = e->canvas;
    s.label = std::string(e->canvas.label);
    s.scroll = e->scroll;
    s.keyboard = e->keyboard;
    s.keyboardLabel = std::string(e->keyboard.label);
    s.key = std::string(e->keyboard.key);
    s.text = std::string(e->keyboard.text);
    s.editText = std::string(e->keyboard.edit.text);
    s.resized = e->gpuResized;
    s.resizedLabel = std::string(e->gpuResized.label);
    s.input = e->gpuInput;
    s.audio = e->audio;
    s.video = e->video;
    self->seen.push_back(s);
    if (self->onEvent) self->onEvent(*e);
    if (self->failWith != ErrorName::Success && e->kind == self->failOn) return fail(self->failWith);
    return {};
  }
  App binding() {
    App a;
    a.context = this;
    a.name = "surface";
    a.event_fn = &event;
    return a;
  }
  [[nodiscard]] size_t count(RuntimeEventKind kind) const {
    size_t n = 0;
    for (const auto& s : seen) n += s.kind == kind ? 1 : 0;
    return n;
  }
};

// The contexts of the recorded dispatch errors, oldest first.
inline std::vector<std::string> errorContexts(const runtime::Runtime& rt) {
  std::vector<std::string> out;
  for (size_t i = 0; i < rt.dispatchErrorRing.size(); ++i) out.emplace_back(rt.dispatchErrorRing[i].event.view());
  return out;
}

}  // namespace vorlin::test::surface_app
