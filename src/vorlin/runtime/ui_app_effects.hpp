#pragma once
// The application runtime's side of the effects handle: binding it to the
// runtime, draining its results into the app's update, and routing the ticks
// of effect timers.
#include <cstdint>
#include <optional>

#include "vorlin/effects/handle.hpp"
#include "vorlin/runtime/events.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::ui_app {

// Called before every dispatch and drain. The first call keeps the runtime's
// services table (publishing the wake snapshot for channels opened before it,
// or closing them when it cannot, and waking the host once when work is
// already pending) and,
// when the runtime records a session, binds its recorder, so that every
// delivered result is journaled; every call installs the runtime's
// environment block for child processes while the effects have none.
void bindEffectsChannel(effects::EffectsCore& fx, Runtime& runtime) noexcept;

template <class Msg>
void bindEffectsChannel(effects::Effects<Msg>& fx, Runtime& runtime) noexcept {
  bindEffectsChannel(fx.core(), runtime);
}

// Runs every result that existed when the drain began through `update`
// (called as update(msg, fx)), strictly in delivery order. Results produced
// by those updates wait for the next drain, so a drain always ends.
template <class Msg, class Update>
void drainEffects(effects::Effects<Msg>& fx, Runtime& runtime, Update&& update) noexcept {
  if (!fx.hasPending()) return;
  bindEffectsChannel(fx.core(), runtime);
  effects::DeliveryBounds bounds = fx.deliveryBounds();
  std::optional<Msg> msg;
  for (;;) {
    fx.takeMsgWithin(msg, bounds);
    if (!msg) break;
    update(*msg, fx);
  }
  fx.core().advanceDispatchGeneration();
}

// The application's replay entry point (what its App.replay_fn calls): begin
// puts the handle in replay mode, an effect result is handed to the effect
// waiting for it, finish checks that everything fed was consumed. Answers
// the feeder's or the final check's error.
[[nodiscard]] Status replayFn(effects::EffectsCore& fx, const ReplayItem& item) noexcept;

template <class Msg>
[[nodiscard]] Status replayFn(effects::Effects<Msg>& fx, const ReplayItem& item) noexcept {
  return replayFn(fx.core(), item);
}

// True when the event's timer id belongs to an effect timer slot; the tick is
// then handled here: ignored unless the slot is active, a one-shot slot is
// freed first, and a slot with a constructor dispatches its message at once
// (called as dispatch(msg, fx)). Other ids belong to the app's own timers.
template <class Msg, class Dispatch>
bool handleEffectTimerEvent(effects::Effects<Msg>& fx, const RuntimeEvent& event, Dispatch&& dispatch) noexcept {
  if (event.kind != RuntimeEventKind::timer) return false;
  const uint64_t id = event.timer.timerId;
  if (id < effects::kEffectTimerIdBase || id - effects::kEffectTimerIdBase >= effects::kTimerSlotCount) return false;
  if (auto m = fx.timerTick(static_cast<size_t>(id - effects::kEffectTimerIdBase), event.timer.timestampNs))
    dispatch(*m, fx);
  return true;
}

// A video event the platform reported: applied to the effects' video (its
// values clamped to at most 2^53 - 1) and, when the current load has a
// constructor, dispatched at once (called as dispatch(msg, fx)) after being
// journaled. False when no video is active.
template <class Msg, class Dispatch>
bool handleVideoEvent(effects::Effects<Msg>& fx, const effects::VideoEvent& event, Dispatch&& dispatch) noexcept {
  effects::ErasedCtor ctor = nullptr;
  const auto applied = fx.core().handleVideoEvent(event, ctor);
  if (!applied) return false;
  if (ctor != nullptr) {
    Msg m = reinterpret_cast<typename effects::Effects<Msg>::VideoMsg>(ctor)(&*applied);
    dispatch(m, fx);
  }
  return true;
}

}  // namespace vorlin::runtime::ui_app
