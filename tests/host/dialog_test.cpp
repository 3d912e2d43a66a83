// The window-less services of the interface at the C level: what a script
// cannot pass (null pointers, hostile bytes, capacities at the edges) and
// the supporting functions' tables.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "host/host_dialogs.hpp"
#include "host/vorlin_appkit.h"
#include "standin/call_log.hpp"
#include "standin/panels.hpp"
#include "standin/pasteboard.hpp"
#include "standin/workspace.hpp"
#include "support/standin_support.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::dialog_tests {

namespace script = standin::panel_script;
using standin::Pasteboard;

// Collects the call-log lines of one test and leaves no queued answer behind.
struct CallLines : CallLogLines {
  // Panel answers live in a queue shared by the tests of the process, so one left over from an
  // earlier test would be taken by this test's first panel.
  CallLines() { script::clear(); }
  // Some tests queue an answer that no panel takes or make URL opening fail. Both are undone here,
  // so they are reset even when an ASSERT ends the test early.
  ~CallLines() {
    script::clear();
    standin::workspace::setOpenUrlAnswer(true);
  }
};

// Borrows the characters, so the string behind s must outlive the call that gets the options.
VorlinAppKitText text(std::string_view s) { return {s.data(), s.size()}; }

// Views the first n bytes without a check, so n must not exceed b.size(). The view is valid only
// while the vector is neither destroyed nor reallocated.
std::string_view bytesView(const std::vector<uint8_t>& b, size_t n) {
  return {reinterpret_cast<const char*>(b.data()), n};
}

TEST(HostDialogs, NullOptionsRunNothing) {
  CallLines calls;
  // Gives a wrongly started panel something to answer with. It would then show up in the call log,
  // which has to stay empty.
  ASSERT_TRUE(script::queueOpenCancel());
  uint8_t buffer[8];
  const VorlinAppKitOpenDialogResult open = vorlin_appkit_show_open_dialog(nullptr, nullptr, buffer, sizeof buffer);
  EXPECT_EQ(open.pathCount, 0u);
  EXPECT_EQ(open.byteLength, 0u);
  EXPECT_EQ(vorlin_appkit_show_save_dialog(nullptr, nullptr, buffer, sizeof buffer), 0u);
  EXPECT_EQ(vorlin_appkit_show_message_dialog(nullptr, nullptr), 2);
  EXPECT_TRUE(calls.lines.empty());
}

TEST(HostDialogs, OpenAnswersAtTheEdgesOfTheBuffer) {
  CallLines calls;
  const std::vector<std::string_view> chosen = {"/a/one", "/b/two"};  // 6 + 1 + 6 bytes
  // One options value serves every row, so only the capacity and the buffer decide the result.
  const VorlinAppKitOpenDialogOptions o{{}, {}, {}, 0, 1};
  struct Case {
    uint64_t capacity;
    bool nullBuffer;
    uint64_t count, bytes;
  };
  // When a path does not fit, byteLength is capacity + 1 and not the full size needed: 6 gives 7
  // and 0 gives 1. At the largest uint64_t the sum would wrap to 0, so it stays at the maximum. A
  // caller therefore cannot size a new buffer from this number alone.
  const Case cases[] = {
      {13, false, 2, 13},  // exactly the room of both and the separator
      {12, false, 1, 13},  // the second's separator no longer fits
      {6, false, 1, 7},
      {5, false, 0, 6},
      {0, false, 0, 1},
      {8, true, 0, 9},  // a null buffer has no room
      {std::numeric_limits<uint64_t>::max(), true, 0, std::numeric_limits<uint64_t>::max()},  // held, not wrapped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    ASSERT_TRUE(script::queueOpenOk(chosen));
    // 0xFF cannot occur in UTF-8 text, so an untouched byte is recognisable. 32 bytes exceed the
    // longest result of 13, which keeps the read just past the paths within the vector.
    std::vector<uint8_t> buffer(32, 0xFF);
    const VorlinAppKitOpenDialogResult r =
        vorlin_appkit_show_open_dialog(nullptr, &o, c.nullBuffer ? nullptr : buffer.data(), c.capacity);
    EXPECT_EQ(r.pathCount, c.count);
    EXPECT_EQ(r.byteLength, c.bytes);
    if (!c.nullBuffer) {
      // Paths are written whole or not at all. With a count of 0 the expected text is empty, and
      // the next check then demands that even the first byte is untouched.
      const std::string want = c.count == 2 ? "/a/one\n/b/two" : c.count == 1 ? "/a/one" : "";
      EXPECT_EQ(bytesView(buffer, want.size()), want);
      EXPECT_EQ(buffer[want.size()], 0xFF) << "written past the paths";
    }
  }
}

TEST(HostDialogs, SaveAnswersAtTheEdgesOfTheBuffer) {
  CallLines calls;
  const VorlinAppKitSaveDialogOptions o{};
  std::vector<uint8_t> buffer(16, 0xFF);
  ASSERT_TRUE(script::queueSaveOk("/x/y.txt"));
  // The path has 8 bytes. Capacity 7 returns 8 and writes nothing, while capacity 8 below returns
  // 8 with the path written, so a caller must compare the result with its capacity to tell them
  // apart.
  EXPECT_EQ(vorlin_appkit_show_save_dialog(nullptr, &o, buffer.data(), 7), 8u);
  EXPECT_EQ(buffer[0], 0xFF);
  ASSERT_TRUE(script::queueSaveOk("/x/y.txt"));
  EXPECT_EQ(vorlin_appkit_show_save_dialog(nullptr, &o, nullptr, 7), 8u);
  ASSERT_TRUE(script::queueSaveOk("/x/y.txt"));
  EXPECT_EQ(vorlin_appkit_show_save_dialog(nullptr, &o, buffer.data(), 8), 8u);
  // The ninth byte is still the filler: the path is written without a terminating null, and its
  // length is known only from the return value.
  EXPECT_EQ(bytesView(buffer, 9), std::string_view("/x/y.txt\xFF", 9));
  ASSERT_TRUE(script::queueSaveOk("/x/y.txt"));
  // A null buffer has no room even at the largest capacity. The result stays at the maximum
  // instead of wrapping to 0, which would read like a cancelled panel.
  EXPECT_EQ(vorlin_appkit_show_save_dialog(nullptr, &o, nullptr, std::numeric_limits<uint64_t>::max()),
            std::numeric_limits<uint64_t>::max());
}

TEST(HostDialogs, OptionTextsThatAreNotUtf8AreNotApplied) {
  CallLines calls;
  // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte, so the whole text is
  // invalid.
  const std::string bad = "\xC3\x28";
  const VorlinAppKitOpenDialogOptions open{text(bad), text(bad), text(bad), 0, 0};
  ASSERT_TRUE(script::queueOpenCancel());
  (void)vorlin_appkit_show_open_dialog(nullptr, &open, nullptr, 0);
  // A pointer with length 0 is not given either.
  const VorlinAppKitSaveDialogOptions save{{"T", 0}, {"/d", 0}, text(bad), {"png", 0}};
  (void)vorlin_appkit_show_save_dialog(nullptr, &save, nullptr, 0);
  // Value-initialised, so the fields not set here are zero or null; the log shows the resulting
  // style as informational.
  VorlinAppKitMessageDialogOptions message{};
  message.title = text("Heads up");
  message.message = text(bad);
  message.firstButton = text(bad);
  message.secondButton = text("No");
  (void)vorlin_appkit_show_message_dialog(nullptr, &message);
  // Bad texts do not stop a panel, so each of the three calls logs a line. The save panel and the
  // alert have no queued answer and end as cancel and other.
  ASSERT_EQ(calls.lines.size(), 3u);
  EXPECT_EQ(calls.lines[0], "open-panel types=any files=1 dirs=0 multiple=0 answer=cancel");
  EXPECT_EQ(calls.lines[1], "save-panel types=any answer=cancel");
  // The invalid first button falls back to "OK" and the invalid message is left out, while the
  // valid title and second button are kept.
  EXPECT_EQ(calls.lines[2], "alert style=informational message=Heads%20up button=OK button=No answer=other");
}

TEST(HostDialogs, RelativePathsAreTakenFromTheCurrentDirectory) {
  CallLines calls;
  char cwd[PATH_MAX];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const std::string here(cwd);
  // The test creates neither this file nor take.wav, so a path that names nothing is still
  // accepted. The space must arrive unescaped.
  EXPECT_EQ(vorlin_appkit_reveal_path(nullptr, "notes/a b.txt", 13), 1u);
  EXPECT_EQ(standin::workspace::lastRevealedPath(), here + "/notes/a b.txt");
  EXPECT_EQ(vorlin_appkit_add_recent_document(nullptr, "take.wav", 8), 1u);
  EXPECT_EQ(standin::document_controller::recentDocument(0), here + "/take.wav");
  // Empty and null paths are refused and noted nowhere.
  const size_t reveals = standin::workspace::revealCount();
  EXPECT_EQ(vorlin_appkit_reveal_path(nullptr, nullptr, 0), 0u);
  EXPECT_EQ(vorlin_appkit_reveal_path(nullptr, nullptr, 5), 0u);
  EXPECT_EQ(vorlin_appkit_add_recent_document(nullptr, nullptr, 0), 0u);
  // A single 0xFF is not UTF-8, so it is refused instead of being joined to the current directory.
  EXPECT_EQ(vorlin_appkit_add_recent_document(nullptr, "\xFF", 1), 0u);
  EXPECT_EQ(standin::workspace::revealCount(), reveals);
  EXPECT_EQ(vorlin_appkit_clear_recent_documents(nullptr), 1u);
  EXPECT_EQ(standin::document_controller::recentDocumentCount(), 0u);
}

TEST(HostDialogs, RecentDocumentsKeepTheNewestTen) {
  CallLines calls;
  // The list is shared by the process, so entries left by other tests have to go before the count
  // is checked.
  EXPECT_EQ(vorlin_appkit_clear_recent_documents(nullptr), 1u);
  for (int i = 0; i < 12; ++i) {
    const std::string p = "/docs/" + std::to_string(i);
    ASSERT_EQ(vorlin_appkit_add_recent_document(nullptr, p.data(), p.size()), 1u);
  }
  // Twelve paths, 0 to 11, go in. The two oldest drop out, leaving 11 at index 0 down to 2 at
  // index 9.
  ASSERT_EQ(standin::document_controller::recentDocumentCount(), 10u);
  EXPECT_EQ(standin::document_controller::recentDocument(0), "/docs/11");
  EXPECT_EQ(standin::document_controller::recentDocument(9), "/docs/2");
  // Adding a path already listed brings it to the front and moves 11 to index 1, with the count
  // still 10.
  EXPECT_EQ(vorlin_appkit_add_recent_document(nullptr, "/docs/5", 7), 1u);
  EXPECT_EQ(standin::document_controller::recentDocument(0), "/docs/5");
  EXPECT_EQ(standin::document_controller::recentDocument(1), "/docs/11");
  EXPECT_EQ(standin::document_controller::recentDocumentCount(), 10u);
  EXPECT_EQ(vorlin_appkit_clear_recent_documents(nullptr), 1u);
}

TEST(HostDialogs, NotificationsAndUrlsRefuseHostileText) {
  CallLines calls;
  const size_t delivered = standin::notification_center::deliveredCount();
  // The title is required: a null pointer, even with a length of 4, or invalid bytes refuse the
  // whole notification before anything is delivered.
  EXPECT_EQ(vorlin_appkit_show_notification(nullptr, nullptr, 4, "s", 1, "b", 1), 0u);
  EXPECT_EQ(vorlin_appkit_show_notification(nullptr, "\xFF", 1, "s", 1, "b", 1), 0u);
  EXPECT_EQ(standin::notification_center::deliveredCount(), delivered);
  // Subtitle and body that are not UTF-8 are left out, not the notification.
  EXPECT_EQ(vorlin_appkit_show_notification(nullptr, "Done", 4, "\xFF", 1, nullptr, 9), 1u);
  EXPECT_EQ(standin::notification_center::lastTitle(), "Done");
  EXPECT_EQ(standin::notification_center::lastSubtitle(), "");
  EXPECT_EQ(standin::notification_center::lastInformativeText(), "");

  const size_t opened = standin::workspace::openedUrlCount();
  EXPECT_EQ(vorlin_appkit_open_external_url(nullptr, nullptr, 0), 0u);
  // The scheme "a:" is valid, so it is the byte after it that causes the refusal.
  EXPECT_EQ(vorlin_appkit_open_external_url(nullptr, "a:\xFF", 3), 0u);
  EXPECT_EQ(standin::workspace::openedUrlCount(), opened);
  // Makes the workspace report failure. The call then returns 0, although the URL was handed over
  // and is noted as the last one opened. The CallLines destructor restores the success answer.
  standin::workspace::setOpenUrlAnswer(false);
  EXPECT_EQ(vorlin_appkit_open_external_url(nullptr, "mailto:me@example.com", 21), 0u);
  EXPECT_EQ(standin::workspace::lastOpenedUrl(), "mailto:me@example.com");
}

TEST(HostDialogs, UrlSchemes) {
  struct Case {
    std::string_view url;
    bool hasScheme;
  };
  // The scheme starts with an ASCII letter, may contain "+", "-" and ".", and ends at the colon,
  // after which nothing need follow. Spaces and control characters are refused even behind the
  // colon, whereas UTF-8 text is allowed there but not in the scheme.
  const Case cases[] = {
      {"mailto:a@b.c", true},
      {"https://x", true},
      {"x-a+b.c:", true},
      {"A:b", true},
      {"", false},
      {"hello", false},
      {":x", false},
      {"1a:b", false},
      {"a b:c", false},
      {"a:b c", false},
      {"a:\tb", false},
      {"a:\x7F", false},
      {"ht_tp://x", false},
      {"h\xC3\xA9:x", false},
      {"a:caf\xC3\xA9", true},
  };
  for (const Case& c : cases) EXPECT_EQ(host::urlHasScheme(c.url), c.hasScheme) << c.url;
}

TEST(HostDialogs, PasteboardTypesOfMimeTypes) {
  struct Case {
    std::string_view mime;
    std::string_view type;
  };
  // The whole name must match, ignoring ASCII case. Nothing is trimmed and parameters are not cut
  // off, so "text/plain; charset=utf-8" finds no type, and neither does a long name that merely
  // begins with "text/html".
  const Case cases[] = {
      {"text", standin::kPasteboardTypeString},
      {"TEXT/PLAIN", standin::kPasteboardTypeString},
      {"Text/Html", standin::kPasteboardTypeHtml},
      {"text/rtf", standin::kPasteboardTypeRtf},
      {"APPLICATION/RTF", standin::kPasteboardTypeRtf},
      {"", {}},
      {"image/png", {}},
      {"text/plain; charset=utf-8", {}},
      {" text/plain", {}},
      {"\xC3\x28", {}},
      {"text/htmlxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::VorlinPasteboardTypeForMime(c.mime.data(), c.mime.size()), c.type) << c.mime;
  }
  EXPECT_EQ(host::VorlinPasteboardTypeForMime(nullptr, 0), std::string_view{});
  // The length of 5 includes the null byte. Treating the bytes as a C string would stop at "text"
  // and wrongly match.
  EXPECT_EQ(host::VorlinPasteboardTypeForMime(std::string_view("text\0", 5).data(), 5), std::string_view{});
}

TEST(HostDialogs, ExtensionLists) {
  struct Case {
    std::string_view list;
    std::vector<std::string_view> want;  // empty: no list
  };
  // Pieces are split at ";" and trimmed of spaces and tabs at both ends, and empty ones are
  // dropped. Dots, "*" and inner spaces are kept as given, so ".png" stays ".png".
  const Case cases[] = {
      {" png ;; \tjpg\t", {"png", "jpg"}},
      {"png", {"png"}},
      {";;; \t ;", {}},
      {"", {}},
      {".png;*;a b", {".png", "*", "a b"}},
      {"png;\xC3\x28", {}},  // not UTF-8: no list at all
      {"png;", {"png"}},
  };
  for (const Case& c : cases) {
    host::ExtensionList list;
    const bool has = host::VorlinParseExtensions(c.list.data(), c.list.size(), list);
    EXPECT_EQ(has, !c.want.empty()) << c.list;
    // Checked for the refused lists too: when the parser returns false it must leave a count of 0,
    // not pieces read before the invalid bytes.
    EXPECT_EQ(std::vector<std::string_view>(list.items, list.items + list.count), c.want) << c.list;
  }
  host::ExtensionList list;
  EXPECT_FALSE(host::VorlinParseExtensions(nullptr, 4, list));
  // More pieces than the list holds: the first ones are kept.
  std::string many;
  // Ten pieces too many. Overflow is no failure: the parser returns true and stops at the
  // capacity.
  for (size_t i = 0; i < host::ExtensionList::kCapacity + 10; ++i) many += "x;";
  EXPECT_TRUE(host::VorlinParseExtensions(many.data(), many.size(), list));
  EXPECT_EQ(list.count, host::ExtensionList::kCapacity);

  standin::OpenPanel panel;
  // A null list sets no restriction on the panel.
  host::VorlinConfigurePanelExtensions(panel, nullptr);
  EXPECT_EQ(panel.allowedTypeCount(), 0u);
  // "zzz" maps to no type and is skipped, and "PNG" matches despite its case. "jpeg" and "jpg"
  // both give public.jpeg and are not merged, so three types result from four pieces.
  ASSERT_TRUE(host::VorlinParseExtensions("zzz;PNG;jpeg;jpg", 16, list));
  host::VorlinConfigurePanelExtensions(panel, &list);
  ASSERT_EQ(panel.allowedTypeCount(), 3u);
  EXPECT_EQ(panel.allowedType(0), "public.png");
  EXPECT_EQ(panel.allowedType(1), "public.jpeg");
  EXPECT_EQ(panel.allowedType(2), "public.jpeg");
}

TEST(HostDialogs, DirectoryExists) {
  TempDir dir;
  const std::string file = dir.file("f.txt");
  writeFile(file, "x");
  const std::string link = dir.file("to-dir");
  std::filesystem::create_directory_symlink(dir.path(), link);
  EXPECT_TRUE(host::VorlinDirectoryExists(dir.path()));
  // Links are followed, so a link to a directory counts as one.
  EXPECT_TRUE(host::VorlinDirectoryExists(link));
  EXPECT_FALSE(host::VorlinDirectoryExists(file));
  EXPECT_FALSE(host::VorlinDirectoryExists(dir.file("missing")));
  EXPECT_FALSE(host::VorlinDirectoryExists(""));
  // Cut at the null byte this would be "/tmp" and might well exist, so a path with an embedded
  // null must be refused as a whole.
  EXPECT_FALSE(host::VorlinDirectoryExists(std::string_view("/tmp\0/x", 7)));
  // A run of slashes names the root directory, so the length alone is the reason for refusing it.
  EXPECT_FALSE(host::VorlinDirectoryExists(std::string(PATH_MAX + 10, '/')));
}

// A write that cannot succeed leaves the user's clipboard as it was: its
// change count and every type's content.
TEST(HostClipboard, RefusedWritesLeaveThePasteboardAlone) {
  Pasteboard& board = Pasteboard::general();
  ASSERT_EQ(vorlin_appkit_clipboard_write(nullptr, "kept", 4), 1u);
  // Adds a second type beside the text, so the test can see whether a refused write clears types
  // other than its own. The change count is read only after both writes.
  ASSERT_TRUE(board.setString("public.png", "\x89PNG"));
  const uint64_t count = board.changeCount();
  struct Case {
    std::string_view mime;
    const char* bytes;
    uint64_t len;
  };
  // The first three rows have supported types but invalid UTF-8: stray bytes, an overlong form and
  // an encoded surrogate. The others fail on an unsupported or empty type, or on null bytes with a
  // length of 3.
  const Case cases[] = {
      {"text/plain", "\xFF\xFE", 2},        {"text/html", "<b>\xC0\xAF</b>", 9},
      {"text", "ok\xED\xA0\x80", 5},        {"image/png", "x", 1},
      {"text/plain", nullptr, 3},           {"", "x", 1},
      {"text/plain;charset=utf-8", "x", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vorlin_appkit_clipboard_write_data(nullptr, c.mime.data(), c.mime.size(),
                                                 reinterpret_cast<const uint8_t*>(c.bytes), c.len),
              0u)
        << c.mime;
  }
  EXPECT_EQ(vorlin_appkit_clipboard_write(nullptr, "\xFF", 1), 0u);
  EXPECT_EQ(board.changeCount(), count);
  EXPECT_EQ(board.stringForType(standin::kPasteboardTypeString), "kept");
  EXPECT_EQ(board.stringForType("public.png"), "\x89PNG");

  uint8_t buffer[8];
  // The board does hold public.png, but the image/png MIME type is not supported, so reading
  // returns 0 just as writing did.
  EXPECT_EQ(vorlin_appkit_clipboard_read_data(nullptr, "image/png", 9, buffer, sizeof buffer), 0u);
  // A null buffer is no size query; a null text of length 0 writes the empty text.
  EXPECT_EQ(vorlin_appkit_clipboard_read(nullptr, nullptr, 8), 0u);
  // A real buffer with capacity 0 is the size query: it returns 4, the length of "kept".
  EXPECT_EQ(vorlin_appkit_clipboard_read(nullptr, buffer, 0), 4u);
  EXPECT_EQ(vorlin_appkit_clipboard_write(nullptr, nullptr, 0), 1u);
  // One successful write raises the count by exactly one and replaces the whole content, which is
  // why the PNG type is gone.
  EXPECT_EQ(board.changeCount(), count + 1);
  EXPECT_FALSE(board.hasType("public.png"));
  // An empty text also reads as 0, the same value as a refused read, so the return value cannot
  // tell the two apart.
  EXPECT_EQ(vorlin_appkit_clipboard_read(nullptr, buffer, sizeof buffer), 0u);
  // RTF is raw bytes: bytes that are not UTF-8 are stored.
  EXPECT_EQ(vorlin_appkit_clipboard_write_data(nullptr, "text/rtf", 8, reinterpret_cast<const uint8_t*>("{\xFF}"), 3),
            1u);
  // Written as text/rtf and read as application/rtf: both names lead to the same pasteboard type.
  EXPECT_EQ(vorlin_appkit_clipboard_read_data(nullptr, "application/rtf", 15, buffer, sizeof buffer), 3u);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(buffer), 3), "{\xFF}");
}

}  // namespace vorlin::test::dialog_tests
