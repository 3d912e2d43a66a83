// The panel, notification, URL, file-viewer, recent-document and clipboard
// write slots of the macOS platform over the host on the stand-in: how the
// runtime's records become the host's arguments and each refusal one error
// name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/call_log.hpp"
#include "standin/panels.hpp"
#include "standin/pasteboard.hpp"
#include "standin/workspace.hpp"
#include "vorlin/platform/macos/root.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "support/standin_support.hpp"

namespace vorlin::test::macos_dialog_tests {

using namespace vorlin::platform::macos::root;
namespace pt = vorlin::platform::types;
namespace script = standin::panel_script;
using E = ErrorName;

// A platform record without a host (these services use none) that collects
// the stand-in's call lines.
struct DialogFixture : CallLogLines {
  DialogFixture() {
    record = create(nullptr, "demo", "Demo Window").value();
    p = vorlin::platform::macos::root::platform(record);
    script::clear();
  }
  // The URL answer is process-wide state as well: RefusalsAreUnsupportedService leaves it at
  // false, and without this reset later tests would see each URL refused.
  ~DialogFixture() {
    script::clear();
    standin::workspace::setOpenUrlAnswer(true);
    pageDelete(record);
  }
  // The reference points into p, so it must not outlive the fixture.
  [[nodiscard]] const PlatformServices& s() const { return p.services; }

  MacPlatform* record = nullptr;
  Platform p{};
};

TEST(MacPlatformDialogs, EveryServiceOfTheFamilyIsFilled) {
  DialogFixture f;
  // EXPECT rather than ASSERT lets one run report each unclaimed feature, by its number.
  for (const PlatformFeature feature :
       {PlatformFeature::dialogs, PlatformFeature::notifications, PlatformFeature::open_url,
        PlatformFeature::reveal_path, PlatformFeature::recent_documents, PlatformFeature::clipboard_text}) {
    EXPECT_TRUE(f.p.claims(feature)) << static_cast<int>(feature);
  }
}

TEST(MacPlatformDialogs, OpenDialogAnswersThePathsOrNoSpaceLeft) {
  DialogFixture f;
  const pt::Text png[] = {"png"};
  const pt::Text images[] = {"jpg", "gif"};
  // Both filters flatten into one type list in the order given: png, jpg and gif reach the panel
  // as public.png, public.jpeg and com.compuserve.gif.
  const pt::FileFilter filters[] = {{"PNG", png}, {"Images", images}};
  // The two flags after the filters choose directories instead of files, and multiple choice:
  // false, true is logged as files=1 dirs=0 multiple=1, while true, false in the cancelled call
  // below gives files=0 dirs=1 multiple=0.
  const pt::OpenDialogOptions o{"Pick", "/tmp", filters, false, true};
  const std::vector<std::string_view> chosen = {"/a/one.png", "/b/two.gif"};

  ASSERT_TRUE(script::queueOpenOk(chosen));
  // Fits the answer to the byte: 10 for each path and 1 for the newline between them make 21, so
  // no terminator is written or needed.
  char buffer[21];
  const auto r = f.s().showOpenDialog(f.s().context, o, std::span<char>(buffer));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->pathCount, 2u);
  EXPECT_EQ(r->paths, "/a/one.png\n/b/two.gif");
  // The answer is a view into the caller's buffer, so that buffer has to stay alive and unchanged
  // while the paths are in use.
  EXPECT_EQ(r->paths.data(), buffer);
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_EQ(f.lines[0],
            "open-panel title=Pick dir=/tmp types=public.png,public.jpeg,com.compuserve.gif files=1 dirs=0 multiple=1 "
            "answer=ok");

  // A panel uses up its queued answer even when the slot then fails for space, so one is queued
  // before each call. With 20 bytes the list is one short and the whole answer is refused, not cut
  // to the first path.
  ASSERT_TRUE(script::queueOpenOk(chosen));
  EXPECT_EQ(errorOf(f.s().showOpenDialog(f.s().context, o, std::span(buffer, 20))), E::NoSpaceLeft);
  ASSERT_TRUE(script::queueOpenOk(chosen));
  EXPECT_EQ(errorOf(f.s().showOpenDialog(f.s().context, o, std::span<char>{})), E::NoSpaceLeft);

  // Cancelled: no path and no error.
  ASSERT_TRUE(script::queueOpenCancel());
  const auto cancelled =
      f.s().showOpenDialog(f.s().context, pt::OpenDialogOptions{{}, {}, {}, true, false}, std::span<char>(buffer));
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->pathCount, 0u);
  EXPECT_TRUE(cancelled->paths.empty());
  EXPECT_EQ(f.lines.back(), "open-panel types=any files=0 dirs=1 multiple=0 answer=cancel");
}

TEST(MacPlatformDialogs, ExtensionsThatNoLongerFitAreLeftOutWhole) {
  const std::string first(1020, 'a'), exact(1021, 'a');
  const pt::Text fitting[] = {first, "png"};           // 1020 + 1 + 3 = 1024: fits exactly
  // The lone "t" would still fit, as 1021 + 1 + 1 = 1023, but it is dropped too: joining stops at
  // the first extension that does not fit instead of looking for shorter ones.
  const pt::Text overflowing[] = {exact, "png", "t"};  // 1021 + 1 + 3 = 1025: png and all after it go
  // An empty extension still counts as an entry, so the separator before "md" is kept and the list
  // starts with a semicolon.
  const pt::Text empty[] = {"", "md"};
  struct Case {
    std::span<const pt::Text> extensions;
    std::string joined;
  };
  const Case cases[] = {
      {fitting, first + ";png"},
      {overflowing, exact},
      {empty, ";md"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    const pt::FileFilter filters[] = {{"F", c.extensions}};
    // The returned length alone marks the end of the text, since the fitting case fills the buffer
    // completely.
    char buffer[kExtensionListBytes];
    const size_t n = joinExtensions(filters, buffer);
    EXPECT_EQ(std::string_view(buffer, n), c.joined);
  }
  // Two filters join into one list.
  const pt::Text a[] = {"txt"}, b[] = {"md", "rtf"};
  const pt::FileFilter two[] = {{"A", a}, {"B", b}};
  char buffer[kExtensionListBytes];
  EXPECT_EQ(std::string_view(buffer, joinExtensions(two, buffer)), "txt;md;rtf");

  // Through the slot: without the cut "pn" no filter is left, so every file can be chosen.
  DialogFixture f;
  // The 1021 letters that survive the cut name no type the panel knows, so the type list ends up
  // empty and is logged as types=any.
  const pt::FileFilter filters[] = {{"F", overflowing}};
  ASSERT_TRUE(script::queueSaveCancel());
  const auto saved =
      f.s().showSaveDialog(f.s().context, pt::SaveDialogOptions{{}, {}, {}, filters}, std::span<char>(buffer));
  ASSERT_TRUE(saved);
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_EQ(f.lines[0], "save-panel types=any answer=cancel");
}

TEST(MacPlatformDialogs, SaveDialogAnswersThePathNothingOrNoSpaceLeft) {
  DialogFixture f;
  const pt::Text md[] = {"md"};
  const pt::FileFilter filters[] = {{"Markdown", md}};
  const pt::SaveDialogOptions o{"Export", "/docs", "notes.md", filters};
  // "/docs/notes.md" is exactly 14 bytes, so this is the smallest buffer that works; the 13 passed
  // below is one too few.
  char buffer[14];
  ASSERT_TRUE(script::queueSaveOk("/docs/notes.md"));
  const auto saved = f.s().showSaveDialog(f.s().context, o, std::span<char>(buffer));
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, "/docs/notes.md");
  EXPECT_EQ(f.lines[0], "save-panel title=Export dir=/docs name=notes.md types=net.daringfireball.markdown answer=ok");
  ASSERT_TRUE(script::queueSaveOk("/docs/notes.md"));
  EXPECT_EQ(errorOf(f.s().showSaveDialog(f.s().context, o, std::span(buffer, 13))), E::NoSpaceLeft);
  ASSERT_TRUE(script::queueSaveCancel());
  const auto cancelled = f.s().showSaveDialog(f.s().context, o, std::span<char>(buffer));
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->empty());
  // No answer at all is a cancel too.
  const auto unanswered = f.s().showSaveDialog(f.s().context, o, std::span<char>{});
  // A cancel has no path to store, so even an empty buffer gives success with an empty path and
  // not NoSpaceLeft.
  ASSERT_TRUE(unanswered);
  EXPECT_TRUE(unanswered->empty());
}

TEST(MacPlatformDialogs, MessageDialogPassesEveryTextAndAnswersTheButton) {
  DialogFixture f;
  pt::MessageDialogOptions o;
  o.title = "Delete";
  o.message = "Delete the take?";
  o.detail = "It cannot be undone.";
  o.buttons[0] = "Delete";
  o.buttons[1] = "Cancel";
  // Style 2 is logged as critical, and the default options further down as informational.
  o.style = 2;
  ASSERT_TRUE(script::queueAlert(standin::kAlertSecondButtonReturn));
  const auto r = f.s().showMessageDialog(f.s().context, o);
  ASSERT_TRUE(r);
  // The answer is the button's index from 0, so the second button gives 1. An alert that ends in
  // some other way gives 2, as the unanswered one below shows.
  EXPECT_EQ(*r, 1u);
  EXPECT_EQ(f.lines[0],
            "alert style=critical message=Delete%20the%20take? info=It%20cannot%20be%20undone. title=Delete "
            "button=Delete button=Cancel answer=second");
  // Nothing given: the first button is "OK"; an unanswered alert is "any other end".
  const auto plain = f.s().showMessageDialog(f.s().context, pt::MessageDialogOptions{});
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, 2u);
  EXPECT_EQ(f.lines[1], "alert style=informational button=OK answer=other");
}

TEST(MacPlatformDialogs, RefusalsAreUnsupportedService) {
  DialogFixture f;
  const auto& s = f.s();
  EXPECT_EQ(errorOf(s.showNotification(s.context, {"", "sub", "body"})), E::UnsupportedService);
  EXPECT_TRUE(s.showNotification(s.context, {"Done", "", "Saved"}));
  EXPECT_EQ(errorOf(s.openExternalUrl(s.context, "hello")), E::UnsupportedService);
  EXPECT_TRUE(s.openExternalUrl(s.context, "mailto:me@example.com"));
  // From here the workspace itself says no. The call does reach it and is logged with answer=0,
  // yet the caller gets the same error name as for a malformed URL.
  standin::workspace::setOpenUrlAnswer(false);
  EXPECT_EQ(errorOf(s.openExternalUrl(s.context, "mailto:me@example.com")), E::UnsupportedService);
  EXPECT_EQ(errorOf(s.revealPath(s.context, "")), E::UnsupportedService);
  EXPECT_TRUE(s.revealPath(s.context, "/tmp/nowhere"));
  EXPECT_EQ(errorOf(s.addRecentDocument(s.context, "")), E::UnsupportedService);
  EXPECT_TRUE(s.addRecentDocument(s.context, "/docs/a.txt"));
  EXPECT_TRUE(s.clearRecentDocuments(s.context));
  // Comparing the whole list also proves that nothing else was called: six lines for the six calls
  // that got through, in call order.
  EXPECT_EQ(f.lines, (std::vector<std::string>{
                         "notification title=Done info=Saved", "open-url url=mailto:me@example.com answer=1",
                         "open-url url=mailto:me@example.com answer=0", "reveal path=/tmp/nowhere",
                         "recent-add path=/docs/a.txt", "recent-clear"}));
}

// A refused plain-text write is an error, so the app does not paste the
// clipboard's old text as its own; the clipboard keeps what it held.
TEST(MacPlatformDialogs, RefusedClipboardWriteIsUnsupportedService) {
  DialogFixture f;
  const auto& s = f.s();
  ASSERT_TRUE(s.writeClipboard(s.context, "kept"));
  standin::Pasteboard& board = standin::Pasteboard::general();
  const uint64_t count = board.changeCount();
  // The bytes FF FE are not valid UTF-8. The unchanged change count shows that the board was not
  // even cleared before the write was refused.
  EXPECT_EQ(errorOf(s.writeClipboard(s.context, "\xFF\xFE")), E::UnsupportedService);
  EXPECT_EQ(board.changeCount(), count);
  char buffer[8];
  const auto text = s.readClipboard(s.context, std::span<char>(buffer));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "kept");
  // Empty text is a valid write, unlike undecodable text, and it raises the count by exactly one.
  EXPECT_TRUE(s.writeClipboard(s.context, ""));
  EXPECT_EQ(board.changeCount(), count + 1);
}

}  // namespace vorlin::test::macos_dialog_tests
