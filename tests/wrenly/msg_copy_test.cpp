// The dictation app's messages copied the way the loop keeps a hover-leave
// message: each payload's bytes survive the effect runner's storage they
// were built over (checked under AddressSanitizer by freeing that storage).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorlin/app/hover.hpp"
#include "wrenly/main/app.hpp"
#include "wrenly/main/model.hpp"

namespace msg_copy_test {

namespace fx = vorlin::runtime::effects;
namespace ua = vorlin::runtime::ui_app;
using wrenly::main::Msg;
using wrenly::main::MsgTag;

// One message shape under test: name labels a failure, and build makes the message over bytes that
// the caller owns and later frees.
struct Row {
  const char* name;
  std::function<Msg(std::string_view storage)> build;
};

// Flattens a message into owned strings, so a list taken now can still be compared once the source
// bytes are gone. The whole event buffer goes in, not just its first eventLength bytes.
std::vector<std::string> fieldsOf(const Msg& m) {
  return {std::string(m.bytes), std::string(m.errorBytes), std::string(m.edit.text),
          std::to_string(m.eventLength) + ":" + std::string(reinterpret_cast<const char*>(m.event), sizeof m.event),
          std::to_string(static_cast<int>(m.tag)) + "/" + std::to_string(m.exitCode)};
}

TEST(WrenlyMsgCopy, EveryPayloadOwnsItsBytesAfterTheRunnersStorageIsGone) {
  const Row rows[] = {
      {"settings_loaded",
       [](std::string_view s) {
         fx::FileResult r{.key = 1, .data = s};
         return wrenly::main::settingsLoadedMsg(&r);
       }},
      {"platform_event",
       [](std::string_view s) {
         fx::ChannelEvent e{.key = 8, .data = s};
         return wrenly::main::platformEventMsg(&e);
       }},
      {"dictate_finished",
       [](std::string_view s) {
         fx::ExitResult r;
         r.key = 3;
         // Splits the 27-byte sample in two so both streams carry bytes: stdout gets {"text":"h
         // and stderr the other 17. substr(10) throws if the sample is ever shorter than 10 bytes.
         r.stdout = s.substr(0, 10);
         r.stderr = s.substr(10);
         r.exitCode = 0;
         return wrenly::main::dictateFinishedMsg(&r);
       }},
      {"clipboard_done",
       [](std::string_view s) {
         fx::ClipboardResult r{.key = 5, .text = s};
         return wrenly::main::clipboardDoneMsg(&r);
       }},
      {"edit_term",
       [](std::string_view s) {
         Msg m = Msg::of(MsgTag::edit_term);
         m.edit.text = s;
         return m;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Held on the heap so it can be freed mid-loop while both messages are still in scope.
    auto storage = std::make_unique<std::string>(R"({"text":"hello"} and a tail)");
    const Msg in = row.build(*storage);
    // Must be read before the storage goes; afterwards only out may be looked at.
    const std::vector<std::string> expected = fieldsOf(in);
    ua::CaptureArena arena;
    Msg out;
    ASSERT_EQ(deepCopyMsgValue(out, in, arena), ua::CaptureOutcome::captured);
    // Overwritten before it is freed, so the old text is not left behind for a stale view to
    // match.
    std::fill(storage->begin(), storage->end(), '#');
    storage.reset();
    EXPECT_EQ(fieldsOf(out), expected);
  }
}

TEST(WrenlyMsgCopy, AnArenaTooSmallForTheBytesIsOutOfMemory) {
  // 36 bytes against a limit of 8.
  const std::string text = "clipboard text longer than the arena";
  fx::ClipboardResult r{.key = 5, .text = text};
  const Msg in = wrenly::main::clipboardDoneMsg(&r);
  ua::CaptureArena arena;
  arena.limit = 8;
  Msg out;
  EXPECT_EQ(deepCopyMsgValue(out, in, arena), ua::CaptureOutcome::out_of_memory);
  // A message without bytes needs no room at all.
  arena.reset();
  arena.limit = 0;
  // out was already passed to the failed copy, so its tag is checked as well as the outcome.
  EXPECT_EQ(deepCopyMsgValue(out, Msg::of(MsgTag::quit), arena), ua::CaptureOutcome::captured);
  EXPECT_EQ(out.tag, MsgTag::quit);
}

}  // namespace msg_copy_test
