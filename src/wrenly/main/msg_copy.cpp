#include "vorlin/app/hover.hpp"
#include "wrenly/main/model.hpp"

namespace wrenly::main {

namespace ua = vorlin::runtime::ui_app;

ua::CaptureOutcome deepCopyMsgValue(Msg& out, const Msg& in, ua::CaptureArena& arena) noexcept {
  // Every message is one record: the fields of other variants are empty,
  // and an empty slice costs nothing. A platform event carries its first
  // bytes inline.
  out = in;
  if (ua::deepCopyMsgValue(out.bytes, in.bytes, arena) != ua::CaptureOutcome::captured ||
      ua::deepCopyMsgValue(out.errorBytes, in.errorBytes, arena) != ua::CaptureOutcome::captured ||
      ua::deepCopyMsgValue(out.edit, in.edit, arena) != ua::CaptureOutcome::captured) {
    return ua::CaptureOutcome::out_of_memory;
  }
  return ua::CaptureOutcome::captured;
}

}  // namespace wrenly::main
