#pragma once
// The process-wide registry of faces an application hands the platform's
// font manager under numeric font ids (the stand-in for font descriptors
// made from font data). A registered id measures with its own face and takes
// precedence over the built-in face of the same id.
//
// Every registration issues a new token (from 1, only growing, across all
// ids); unregistering needs the id's current token, so a stale one changes
// nothing. A face's bytes stay until the process ends, also once its id is
// unregistered or registered again: a font handed out on another thread
// (the text painter's workers measure too) never reads freed bytes. One
// lock guards the tables.
#include <cstdint>
#include <span>

#include "standin/text.hpp"

namespace vorlin::standin::font_registry {

// Registers a copy of `bytes` under `fontId` (replacing an earlier
// registration of the id) and answers its token; 0 (nothing registered) for
// id 0, no bytes, bytes the face reader refuses, or no memory. Every
// registration is noted to the session record.
[[nodiscard]] uint64_t registerFont(uint64_t fontId, std::span<const uint8_t> bytes) noexcept;

// False only for id 0. The id's face leaves when `token` is its current one;
// otherwise (never registered, stale token) nothing changes. `onRemoved`
// (when given) runs under the lock once the face has left.
[[nodiscard]] bool unregisterFont(uint64_t fontId, uint64_t token, void (*onRemoved)() = nullptr) noexcept;

// Runs `store(context)` under the lock when `token` is still the id's
// current token; answers whether it ran.
bool whileCurrent(uint64_t fontId, uint64_t token, void (*store)(void* context), void* context) noexcept;

// The registered face of an id at a size, with its current token; no face
// and token 0 when the id is not registered.
struct Snapshot {
  TextFont font{};
  uint64_t token = 0;
};
[[nodiscard]] Snapshot snapshot(uint64_t fontId, double size) noexcept;

}  // namespace vorlin::standin::font_registry
