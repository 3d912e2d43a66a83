#include "vorlin/runtime/session_state.hpp"

#include "vorlin/journal/format.hpp"
#include "vorlin/runtime/flow.hpp"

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

namespace {

// The streaming hash behind the listing's sink, and whether the sink ever
// had to hand it anything.
struct ListingHash {
  Wyhash hash{0};
  bool fed = false;

  static Status drain(void* context, std::string_view bytes) noexcept {
    auto* self = static_cast<ListingHash*>(context);
    self->fed = true;
    self->hash.update(bytes);
    return {};
  }
};

}  // namespace

uint64_t sessionStateFingerprint(Runtime& runtime) noexcept {
  // Only what the listing shows is gathered: the counters, clock and
  // process id of a full snapshot are not part of it.
  const snap::AutomationSnapshot snapshot = flow::accessibilitySnapshot(runtime, "session");
  ListingHash listing;
  char buffer[snap::kHashBufferBytes];
  snap::TextSink sink(buffer, &listing, &ListingHash::drain);
  if (!snap::writeA11yText(snapshot, sink)) return 0;
  // A listing that fit the buffer is hashed in one go; the streaming hash
  // gives that same value for a longer one, which went through it in parts.
  if (!listing.fed) return wyhash(sink.buffered(), 0);
  if (!sink.flush()) return 0;
  return listing.hash.final();
}

}  // namespace vorlin::runtime::session_state
