#pragma once
// A packet value tree written back as JSON, and two trees compared, for the
// command reader's tests and its libFuzzer target: a tree the reader took,
// written and read again, must be the same tree.
#include <cmath>
#include <string>

#include "host/packet_commands.hpp"

namespace vorlin::test::packet_values_text {

using host::PacketKind;
using host::PacketValue;

// The tree as the host writes it (`writePacketValueJson`).
inline void write(std::string& out, PacketValue v) {
  const size_t head = out.size(), n = host::writePacketValueJson(v, {});
  out.resize(head + n);
  (void)host::writePacketValueJson(v, {out.data() + head, n});
}

inline std::string text(PacketValue v) {
  std::string out;
  write(out, v);
  return out;
}

// Same kinds, numbers (a whole number may come back exact), strings and
// entries (and members' keys) in the same order.
inline bool same(PacketValue a, PacketValue b) {
  if (a.present() != b.present() || a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case PacketKind::null:
      return true;
    case PacketKind::boolean:
      return a.boolean() == b.boolean();
    case PacketKind::number:
      return std::signbit(a.number()) == std::signbit(b.number()) && a.number() == b.number() &&
             host::packetU64(a) == host::packetU64(b);
    case PacketKind::string:
      return a.string() == b.string();
    case PacketKind::array:
    case PacketKind::dictionary:
      if (a.count() != b.count()) return false;
      {
        PacketValue x = a.first(), y = b.first();
        for (size_t i = 0; i < a.count(); ++i, x = x.after(), y = y.after()) {
          if (x.key() != y.key() || !same(x, y)) return false;
        }
      }
      return true;
  }
  return false;
}

}  // namespace vorlin::test::packet_values_text
