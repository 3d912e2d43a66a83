#include "vorlin/runtime/session_state.hpp"

#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/session_journal.hpp"

namespace vorlin::runtime::session_state {

namespace snap = automation::snapshot;

// A journal names the listing format by this tag in its header.
static_assert(snap::kProtocolFingerprint == session_journal::kAutomationProtocol);

uint64_t listingFingerprint(const snap::AutomationSnapshot& snapshot, snap::TextSink& sink,
                            const Wyhash& hash) noexcept {
  if (!snap::writeA11yText(snapshot, sink)) return 0;
  if (!sink.flush()) return 0;
  return hash.final();
}

uint64_t sessionStateFingerprint(Runtime& runtime) noexcept {
  const snap::AutomationSnapshot snapshot = flow::automationSnapshot(runtime, "session");
  Wyhash hash(0);
  char buffer[snap::kHashBufferBytes];
  snap::TextSink sink(buffer, &hash, &snap::drainIntoWyhash);
  return listingFingerprint(snapshot, sink, hash);
}

}  // namespace vorlin::runtime::session_state
