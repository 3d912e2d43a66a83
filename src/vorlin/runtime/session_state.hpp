#pragma once
// The session journal's fingerprint of runtime state: a hash of the
// accessibility listing, the same on the recording and the replaying side.
#include <cstdint>

#include "vorlin/automation/snapshot.hpp"
#include "vorlin/root/wyhash.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::session_state {

// wyhash (seed 0) of the accessibility listing of the "session" snapshot,
// built from only the parts the listing shows; hashed whole when the
// listing fits a 512-byte buffer, else streamed through it. 0 when writing
// the listing fails.
[[nodiscard]] uint64_t sessionStateFingerprint(Runtime& runtime) noexcept;

// The listing of `snapshot` written through `sink`, whose drain feeds
// `hash`, then flushed: the final hash, or 0 when writing or flushing fails.
[[nodiscard]] uint64_t listingFingerprint(const automation::snapshot::AutomationSnapshot& snapshot,
                                          automation::snapshot::TextSink& sink, const Wyhash& hash) noexcept;

}  // namespace vorlin::runtime::session_state
