#pragma once
// Zeroing a canvas command fast, for the places that make one per drawn
// thing (CanvasCommand::of and the icon painter's in-place commands).
#include <cstdint>
#include <cstring>

#include "vorlin/draw/commands.hpp"

namespace vorlin::commands {

// All of a command's bytes zero, as `CanvasCommand c{}` makes them, in seven
// 16-byte stores: the compiler's own zeroing of a record this size is a
// string instruction that takes longer to start than to finish.
[[gnu::always_inline]] inline void zeroCommand(CanvasCommand& c) noexcept {
  using Block = uint64_t __attribute__((vector_size(16)));
  static_assert(sizeof c == 7 * sizeof(Block));
  const Block zero = {0, 0};
  auto* bytes = reinterpret_cast<unsigned char*>(&c);
  // Spelled out: as a loop it is recognised as a memset again.
  std::memcpy(bytes, &zero, 16);
  std::memcpy(bytes + 16, &zero, 16);
  std::memcpy(bytes + 32, &zero, 16);
  std::memcpy(bytes + 48, &zero, 16);
  std::memcpy(bytes + 64, &zero, 16);
  std::memcpy(bytes + 80, &zero, 16);
  std::memcpy(bytes + 96, &zero, 16);
}

}  // namespace vorlin::commands
