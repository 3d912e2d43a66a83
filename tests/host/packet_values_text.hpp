#pragma once
// A packet value tree written back as JSON, and two trees compared, for the
// command reader's tests and its libFuzzer target: a tree the reader took,
// written and read again, must be the same tree.
#include <cmath>
#include <cstdio>
#include <string>

#include "host/packet_commands.hpp"

namespace vorlin::test::packet_values_text {

using host::PacketKind;
using host::PacketValue;

inline void writeString(std::string& out, std::string_view s) {
  out += '"';
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char e[8];
      std::snprintf(e, sizeof e, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += e;
    } else {
      out += c;
    }
  }
  out += '"';
}

// Numbers: an exact unsigned one as its integer, any other as the 17
// significant digits that read back as the same double.
inline void write(std::string& out, PacketValue v) {
  switch (v.kind()) {
    case PacketKind::null:
      out += "null";
      return;
    case PacketKind::boolean:
      out += v.boolean() ? "true" : "false";
      return;
    case PacketKind::number: {
      char n[40];
      if (const auto u = v.exactUnsigned()) {
        std::snprintf(n, sizeof n, "%llu", static_cast<unsigned long long>(*u));
      } else {
        std::snprintf(n, sizeof n, "%.17g", v.number());
      }
      out += n;
      return;
    }
    case PacketKind::string:
      writeString(out, v.string());
      return;
    case PacketKind::array: {
      out += '[';
      PacketValue e = v.first();
      for (size_t i = 0; i < v.count(); ++i, e = e.after()) {
        if (i != 0) out += ',';
        write(out, e);
      }
      out += ']';
      return;
    }
    case PacketKind::dictionary: {
      out += '{';
      for (size_t i = 0; i < v.count(); ++i) {
        if (i != 0) out += ',';
        writeString(out, v.keyAt(i));
        out += ':';
        write(out, v.valueAt(i));
      }
      out += '}';
      return;
    }
  }
}

inline std::string text(PacketValue v) {
  std::string out;
  write(out, v);
  return out;
}

// Same kinds, numbers (a whole number may come back exact), strings and
// entries in the same order.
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
        // A dictionary's keys step by as string values of their own.
        const size_t steps = a.kind() == PacketKind::array ? a.count() : 2 * a.count();
        PacketValue x = a.first(), y = b.first();
        for (size_t i = 0; i < steps; ++i, x = x.after(), y = y.after()) {
          if (!same(x, y)) return false;
        }
      }
      return true;
  }
  return false;
}

}  // namespace vorlin::test::packet_values_text
