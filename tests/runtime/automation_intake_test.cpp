/*
 * Exercises the automation command path in three stages: which queued file is next, how each
 * command's argument text parses, and what one frame request does with the file it takes. The
 * first two groups call plain functions over table rows. The last runs a real Runtime on the
 * "null" platform with a temporary command folder: a test writes a file, dispatches
 * frame_requested, then inspects the runtime's fields, its error ring, the trace lines and the
 * folder. Those records pile up across frames, so tests that loop over rows clear whatever they
 * compare per row.
 */
#include "vorlin/runtime/automation_intake.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "vorlin/automation/server.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/automation_commands.hpp"
#include "vorlin/runtime/flow.hpp"

namespace vorlin::test::automation_intake_test {

using namespace vorlin;
using namespace vorlin::runtime;
using namespace vorlin::runtime::automation_commands;
using vorlin::automation::server::Server;
using vorlin::platform::types::PlatformEventKind;
namespace flow = vorlin::runtime::flow;
using vorlin::test::fileExists;
using vorlin::test::TempDir;
using vorlin::test::writeFile;

// Nanoseconds in one second. Ages are held in nanoseconds, and setAge divides by this to get whole
// seconds.
constexpr __int128 kSecond = 1'000'000'000;
// One hour, handed to the server in SetUp. The stale-file rows stay 60 seconds to either side of
// it, so the time a test itself takes cannot tip a row over the edge.
constexpr __int128 kStaleAge = 3600 * kSecond;

// Asks a fresh server for the next file in the folder and gives nullopt when nothing qualifies.
// The name is copied into a string because the buffer it was looked up with dies with this call.
std::optional<std::string> headOf(const std::string& folder) {
  Server server;
  EXPECT_TRUE(server.commandFolder.assign(folder));
  char buffer[256];
  const auto name = Server::queueHeadName(server, buffer);
  if (!name) return std::nullopt;
  return std::string(*name);
}

// The content is a finished command line, but the tests that use this judge only names and kinds
// of file.
void touch(const TempDir& dir, const std::string& name) { writeFile(dir.file(name), "wait\n"); }

// Sets access and modification time to the present minus the age. The division drops any fraction
// of a second, and an age of 0 stamps the file with the current time. ASSERT_EQ returns from this
// helper only, so the calling test goes on after a failure.
void setAge(const std::string& path, __int128 ageNs) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const auto ageSeconds = static_cast<time_t>(ageNs / kSecond);
  const timespec times[2] = {{now.tv_sec - ageSeconds, now.tv_nsec}, {now.tv_sec - ageSeconds, now.tv_nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Collects trace lines; `onWrite` lets a test look at the world at the moment
// a record is written.
struct TraceLog {
  std::vector<std::string> lines;
  std::function<void(const std::string&)> onWrite;
  // Flattens a record to "name msg=message key=value ...", the form the tests compare as one
  // string, as in "platform.event event=shortcut". The context pointer is the TraceLog registered
  // in SetUp. The line is stored before onWrite runs, so a hook already finds it in lines.
  static Status write(void* c, const TraceRecord* r) noexcept {
    auto* self = static_cast<TraceLog*>(c);
    std::string line(r->name);
    if (r->message) line.append(" msg=").append(*r->message);
    for (const auto& f : r->fields) line.append(" ").append(f.key).append("=").append(f.value.str);
    self->lines.push_back(line);
    if (self->onWrite) self->onWrite(line);
    return {};
  }
  // Matches the whole line exactly, so a record with one more field than expected does not count.
  [[nodiscard]] bool has(const std::string& line) const {
    for (const auto& l : lines) {
      if (l == line) return true;
    }
    return false;
  }
};

// The runtime holds a pointer to trace and works in dir. TearDown ends it before the members are
// destroyed, so both outlive it.
struct IntakeFixture : testing::Test {
  TempDir dir;
  Runtime* rt = nullptr;
  TraceLog trace;

  // Builds the runtime in place in page-allocated memory. Tracing is switched on because the tests
  // recognise a dispatched event by its trace line.
  void SetUp() override {
    rt = pageAlloc<Runtime>();
    ASSERT_NE(rt, nullptr);
    RuntimeOptions o;
    o.platform.name = "null";
    o.traceEnabled = true;
    o.traceSink = {&trace, &TraceLog::write};
    o.automation.enabled = true;
    o.automation.server.staleAgeNs = kStaleAge;
    ASSERT_TRUE(o.automation.server.commandFolder.assign(dir.path()));
    Runtime::initAt(rt, o);
  }
  // The object must be ended before its pages are given back, as pageFree gets only the memory.
  void TearDown() override {
    Runtime::deinit(rt);
    pageFree(rt);
  }
  // One frame request is what makes the runtime look into the command folder. The returned status
  // is that of the dispatch; a command that fails is found in dispatchErrors and the ring instead.
  Status frame() {
    PlatformEvent e;
    e.kind = PlatformEventKind::frame_requested;
    return flow::dispatchPlatformEvent(*rt, App{}, e);
  }
  // Writes one complete command file and takes it with one frame request.
  void runOne(const std::string& content) {
    // The content has to end in a newline to count as complete. Reusing one name for every call
    // works because a complete file is deleted when it is taken.
    writeFile(dir.file("command-1.txt"), content);
    ASSERT_TRUE(frame());
  }
  // Makes a check for exactly one ring entry speak for the current row alone. The frame counter,
  // redraw level and profile are left as they are, so tests that loop must allow for their
  // carry-over.
  void resetRecords() {
    rt->dispatchErrors = 0;
    rt->dispatchErrorRing.clear();
    trace.lines.clear();
  }
};

// ---------------------------------------------------------------------------
// Queue head

TEST(AutomationQueueHead, NumberOfANameFollowsTheNamingRule) {
  // Underscores may stand between digits, even doubled: 1_000 gives 1000 and 1__0 gives 10, but
  // one at either end spoils the name. Leading zeros add nothing, so 07 and 7 are the same number.
  // One above UINT64_MAX gives no number instead of wrapping to 0. Prefix and suffix are
  // case-sensitive and must enclose the whole name, which rules out the .tmp ending.
  const struct {
    const char* name;
    std::optional<uint64_t> value;
  } cases[] = {
      {"command-7.txt", 7},
      {"command-07.txt", 7},
      {"command-1_000.txt", 1000},
      {"command-1__0.txt", 10},
      {"command-18446744073709551615.txt", UINT64_MAX},
      {"command-18446744073709551616.txt", std::nullopt},
      {"command-_1.txt", std::nullopt},
      {"command-1_.txt", std::nullopt},
      {"command-.txt", std::nullopt},
      {"command-1a.txt", std::nullopt},
      {"command-1.TXT", std::nullopt},
      {"Command-1.txt", std::nullopt},
      {"command-+1.txt", std::nullopt},
      {"command-1.txt.tmp", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(automation::server::commandFileNumber(c.name), c.value) << c.name;
  }
}

TEST(AutomationQueueHead, LowestNumberWinsAmongValidRegularFiles) {
  // "command-0" has 9 characters and "1.txt" has 5, so 50 underscores make 64 and 51 make 65. Both
  // names spell the number 1 and would beat command-2.txt, so length alone decides in the rows
  // that use them: 64 is accepted and 65 is passed over.
  const std::string name64 = "command-0" + std::string(50, '_') + "1.txt";
  const std::string name65 = "command-0" + std::string(51, '_') + "1.txt";
  ASSERT_EQ(name64.size(), 64u);
  ASSERT_EQ(name65.size(), 65u);
  // The order is by value and not by spelling: command-2.txt comes before command-10.txt, and 1_0
  // counts as 10 and so precedes 11. The run of nines does not fit in 64 bits, so that file is no
  // candidate and 500 wins.
  const struct {
    std::vector<std::string> files;
    std::optional<std::string> head;
  } cases[] = {
      {{"command-10.txt", "command-2.txt"}, "command-2.txt"},
      {{"command-1_0.txt", "command-11.txt", "command-12.txt"}, "command-1_0.txt"},
      {{"command-_1.txt", "command-1_.txt", "command-.txt", "command-1a.txt", "command-1.TXT",
        "command-99999999999999999999.txt", "command-500.txt"},
       "command-500.txt"},
      {{"command-_1.txt", "notes.txt", "snapshot.txt"}, std::nullopt},
      {{name65, "command-2.txt"}, "command-2.txt"},
      {{name64, "command-2.txt"}, name64},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new folder for each row, so the files of one row cannot compete in the next.
    TempDir dir;
    for (const auto& f : c.files) touch(dir, f);
    EXPECT_EQ(headOf(dir.path()), c.head) << (c.files.empty() ? "" : c.files.front());
  }
}

TEST(AutomationQueueHead, FoldersAndSymbolicLinksNeverCount) {
  TempDir dir;
  // The link and the folder made below carry the lower numbers 1 and 2, so command-9.txt wins only
  // if both are passed over. The link points at an existing regular file, which shows that the
  // link itself is judged and not what it leads to.
  touch(dir, "target.txt");
  touch(dir, "command-9.txt");
  ASSERT_EQ(symlink(dir.file("target.txt").c_str(), dir.file("command-1.txt").c_str()), 0);
  ASSERT_EQ(mkdir(dir.file("command-2.txt").c_str(), 0700), 0);
  EXPECT_EQ(headOf(dir.path()), "command-9.txt");
}

TEST(AutomationQueueHead, MissingFolderMeansNothingWaits) {
  TempDir dir;
  // A folder that does not exist and an empty folder path both answer like an empty queue, with no
  // error to handle.
  EXPECT_EQ(headOf(dir.file("absent")), std::nullopt);
  EXPECT_EQ(headOf(""), std::nullopt);
}

// ---------------------------------------------------------------------------
// Parsers

TEST(AutomationParsers, CommandWordsAndTheirValues) {
  // The words stand in the order of the enumerators, because the loop below takes each index as
  // the expected value of the kind. Moving a word here or an enumerator there breaks the test.
  const char* names[] = {"reload",       "wait",         "resize",       "screenshot",           "bridge",
                         "native-command", "widget-action", "widget-click", "widget-hold",
                         "widget-context-press", "widget-context-menu", "widget-drag", "widget-wheel",
                         "widget-key",   "widget-pinch", "menu-command", "shortcut",             "tray-action",
                         "focus",        "focus-next",   "focus-previous", "profile",            "provenance"};
  // A change in the number of command kinds stops the build here until the table follows.
  static_assert(std::size(names) == kAutomationCommandKindCount);
  // Goes from word to kind and back, so both lookup directions must agree on the spelling.
  for (size_t i = 0; i < std::size(names); ++i) {
    const auto kind = automationCommandKindFromName(names[i]);
    ASSERT_TRUE(kind.has_value()) << names[i];
    EXPECT_EQ(static_cast<size_t>(*kind), i) << names[i];
    EXPECT_EQ(automationCommandKindName(*kind), names[i]);
  }
  // The word lookup is case-sensitive, and an empty word is no command.
  EXPECT_FALSE(automationCommandKindFromName("RESIZE"));
  EXPECT_FALSE(automationCommandKindFromName("Widget-click"));
  EXPECT_FALSE(automationCommandKindFromName(""));
}

TEST(AutomationParsers, Resize) {
  // Width and height are required and scale defaults to 1; any run of blanks separates them. All
  // three must be finite and above zero. 1e40 is a proper decimal number but exceeds the largest
  // float, about 3.4e38, so it is refused like inf. Text left after a number, as in 800px, or a
  // fourth token refuses the line.
  const struct {
    const char* args;
    bool ok;
    float width, height, scale;
  } cases[] = {
      {"800 600", true, 800, 600, 1},
      {"800 600 2", true, 800, 600, 2},
      {"  800\t600  ", true, 800, 600, 1},
      {"+800 6e2 1.5", true, 800, 600, 1.5f},
      {"800.5 600.25", true, 800.5f, 600.25f, 1},
      {"800 600 2 1", false, 0, 0, 0},
      {"800", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {"0 600", false, 0, 0, 0},
      {"-800 600", false, 0, 0, 0},
      {"800 600 0", false, 0, 0, 0},
      {"inf 600", false, 0, 0, 0},
      {"nan 600", false, 0, 0, 0},
      {"1e40 600", false, 0, 0, 0},
      {"800px 600", false, 0, 0, 0},
      {"+-800 600", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const auto r = parseAutomationResizeCommand(c.args);
    ASSERT_EQ(r.has_value(), c.ok) << c.args;
    if (!r) {
      EXPECT_EQ(r.error(), ErrorName::InvalidCommand);
      continue;
    }
    // Exact comparison is fine here because these sizes and scales, such as 600.25 and 1.5, have
    // exact float values.
    EXPECT_EQ(r->width, c.width) << c.args;
    EXPECT_EQ(r->height, c.height) << c.args;
    EXPECT_EQ(r->scale, c.scale) << c.args;
  }
}

TEST(AutomationParsers, NativeCommandNameAndArgument) {
  // The first token is the command and the rest, trimmed at both ends, is the argument. Blanks
  // inside the argument survive, so "  copy   side  panel  " gives "copy" and "side  panel". A
  // missing argument is an empty string and no error; a missing command is refused.
  const struct {
    const char* args;
    bool ok;
    const char* command;
    const char* argument;
  } cases[] = {
      {"copy", true, "copy", ""},
      {"copy editor", true, "copy", "editor"},
      {"  copy   side  panel  ", true, "copy", "side  panel"},
      {"", false, "", ""},
      {" \t ", false, "", ""},
  };
  for (const auto& c : cases) {
    const auto r = parseAutomationNativeCommand(c.args);
    ASSERT_EQ(r.has_value(), c.ok) << c.args;
    if (!r) continue;
    EXPECT_EQ(r->command, c.command);
    EXPECT_EQ(r->argument, c.argument);
  }
}

TEST(AutomationParsers, CommandNameAndViewLabel) {
  // The two parsers treat further words differently: a command name ends at the first blank and
  // the rest is ignored, while a view label is the whole trimmed text and may contain blanks. Both
  // refuse text that is blank throughout, line ends included.
  EXPECT_EQ(parseAutomationCommandName("open-settings"), "open-settings");
  EXPECT_EQ(parseAutomationCommandName(" open later  tokens"), "open");
  EXPECT_EQ(errorOf(parseAutomationCommandName("  ")), ErrorName::InvalidCommand);
  EXPECT_EQ(parseAutomationViewLabel("  my view \t"), "my view");
  EXPECT_EQ(errorOf(parseAutomationViewLabel("\r\n")), ErrorName::InvalidCommand);
}

TEST(AutomationParsers, TrayItemId) {
  // The id must fit in 32 bits and not be zero: 4_294_967_295 is the largest accepted and
  // 4294967296 is one too many. A leading plus is allowed, but a digit must follow it directly, so
  // +_7 fails. Only decimal digits count, which rules out 0x7.
  const struct {
    const char* args;
    std::optional<uint32_t> id;
  } cases[] = {
      {"7", 7},          {" 7 ", 7},          {"+7", 7},          {"4_294_967_295", UINT32_MAX},
      {"0", std::nullopt}, {"4294967296", std::nullopt}, {"3 4", std::nullopt}, {"", std::nullopt},
      {"-1", std::nullopt}, {"_7", std::nullopt}, {"7_", std::nullopt}, {"+_7", std::nullopt},
      {"7a", std::nullopt}, {"0x7", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = parseAutomationTrayItemId(c.args);
    if (c.id) {
      EXPECT_EQ(r, *c.id) << c.args;
    } else {
      EXPECT_EQ(errorOf(r), ErrorName::InvalidCommand) << c.args;
    }
  }
}

TEST(AutomationParsers, WidgetTarget) {
  // Exactly two tokens are wanted, a label and a decimal id above zero that fits in 64 bits. A
  // carriage return or newline at the end counts as blank, so a line can be passed with its ending
  // still on.
  const struct {
    const char* args;
    std::optional<uint64_t> id;  // nothing: refused
  } cases[] = {
      {"main 5", 5},
      {" main\t5 \r\n", 5},
      {"main +1_000", 1000},
      {"main 18446744073709551615", UINT64_MAX},
      {"main 0", std::nullopt},
      {"main 5 6", std::nullopt},
      {"main", std::nullopt},
      {"", std::nullopt},
      {"main 18446744073709551616", std::nullopt},
      {"main -5", std::nullopt},
      {"main 5x", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = parseAutomationWidgetTarget(c.args);
    if (!c.id) {
      EXPECT_EQ(errorOf(r), ErrorName::InvalidCommand) << c.args;
      continue;
    }
    ASSERT_TRUE(r) << c.args;
    EXPECT_EQ(r->label, "main") << c.args;
    EXPECT_EQ(r->widgetId, *c.id) << c.args;
  }
}

TEST(AutomationParsers, WidgetContextMenuItem) {
  // Zero means different things in the two numbers: index 0 is accepted, while widget id 0 is
  // refused. The parser sets no upper bound on the index beyond the type, so SIZE_MAX passes and a
  // caller still has to compare it with the menu.
  const struct {
    const char* args;
    std::optional<size_t> index;  // nothing: refused
  } cases[] = {
      {"main 5 0", 0},
      {"main 5 2", 2},
      {"main 5 18446744073709551615", SIZE_MAX},
      {"main 0 0", std::nullopt},
      {"main 5", std::nullopt},
      {"main 5 1 2", std::nullopt},
      {"main 5 -1", std::nullopt},
      {"main 5 1.5", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = parseAutomationWidgetContextMenuItem(c.args);
    if (!c.index) {
      EXPECT_EQ(errorOf(r), ErrorName::InvalidCommand) << c.args;
      continue;
    }
    ASSERT_TRUE(r) << c.args;
    EXPECT_EQ(r->label, "main") << c.args;
    EXPECT_EQ(r->widgetId, 5u) << c.args;
    EXPECT_EQ(r->index, *c.index) << c.args;
  }
}

TEST(AutomationParsers, WidgetPointerDrag) {
  // The order is fromX, toX, fromY, toY, so 0.2 0.8 0.1 0.9 runs from (0.2, 0.1) to (0.8, 0.9).
  // The y pair is given whole or not at all, which makes a single y value an error. Values outside
  // 0 to 1 pass unclamped, as -1 and 2e0 show.
  const struct {
    const char* args;
    bool ok;
    float fromX, toX, fromY, toY;
  } cases[] = {
      // Without the y pair the drag runs along the vertical middle.
      {"main 5 0.2 0.8", true, 0.2f, 0.8f, 0.5f, 0.5f},
      {"main 5 0.2 0.8 0.1 0.9", true, 0.2f, 0.8f, 0.1f, 0.9f},
      {"main 5 -1 2e0 +0.25 1", true, -1, 2, 0.25f, 1},
      {"main 5 0.2 0.8 0.1", false, 0, 0, 0, 0},
      {"main 5 0.2", false, 0, 0, 0, 0},
      {"main 5 0.2 0.8 0.1 0.9 0.3", false, 0, 0, 0, 0},
      {"main 0 0.2 0.8", false, 0, 0, 0, 0},
      {"main 5 nan 0.8", false, 0, 0, 0, 0},
      {"main 5 0.2 inf", false, 0, 0, 0, 0},
      {"main 5 0.2 0.8 1e40 0", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const auto r = parseAutomationWidgetPointerDrag(c.args);
    if (!c.ok) {
      EXPECT_EQ(errorOf(r), ErrorName::InvalidCommand) << c.args;
      continue;
    }
    ASSERT_TRUE(r) << c.args;
    EXPECT_EQ(r->label, "main") << c.args;
    EXPECT_EQ(r->widgetId, 5u) << c.args;
    // 0.2 and 0.8 have no exact binary form, so equality requires the parser to round to the same
    // float as the literal.
    EXPECT_EQ(r->fromX, c.fromX) << c.args;
    EXPECT_EQ(r->toX, c.toX) << c.args;
    EXPECT_EQ(r->fromY, c.fromY) << c.args;
    EXPECT_EQ(r->toY, c.toY) << c.args;
  }
}

TEST(AutomationParsers, WidgetWheel) {
  // One or two finite numbers may follow the id; the second is 0 when left out. Negative and zero
  // amounts are valid, so a caller must be ready for a wheel step that moves nothing.
  const struct {
    const char* args;
    bool ok;
    float first, second;
  } cases[] = {
      {"main 5 -3", true, -3, 0},  {"main 5 -3 4.5", true, -3, 4.5f}, {"  main 5\t0  ", true, 0, 0},
      {"main 5", false, 0, 0},     {"main 5 1 2 3", false, 0, 0},     {"main 0 1", false, 0, 0},
      {"main 5 nan", false, 0, 0}, {"main 5 1 inf", false, 0, 0},     {"main 5 x", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto& c : cases) {
    const auto r = parseAutomationWidgetWheel(c.args);
    if (!c.ok) {
      EXPECT_EQ(errorOf(r), ErrorName::InvalidCommand) << c.args;
      continue;
    }
    ASSERT_TRUE(r) << c.args;
    EXPECT_EQ(r->label, "main") << c.args;
    EXPECT_EQ(r->widgetId, 5u) << c.args;
    EXPECT_EQ(r->first, c.first) << c.args;
    EXPECT_EQ(r->second, c.second) << c.args;
  }
}

// A chord is taken apart only if each word before the key is a known modifier, compared without
// regard to case; one unknown word leaves the whole chord as the key. Cmd+Shift+A sets shift and
// the command modifier and keeps the capital A. What follows the chord is the text, trimmed at the
// ends with inner blanks kept, so "Tab  hello  world " carries "hello  world".
TEST(AutomationParsers, WidgetKeyChords) {
  // Modifier columns: shift, control, option, and the command modifier,
  // which sets both primary and command.
  const struct {
    const char* args;
    bool ok;
    const char* key;
    const char* text;
    bool shift, control, option, command;
  } cases[] = {
      {"main a", true, "a", "", false, false, false, false},
      {"main enter", true, "enter", "", false, false, false, false},
      {"main Cmd+Shift+A", true, "A", "", true, false, false, true},
      {"main ctrl+alt+x", true, "x", "", false, true, true, false},
      {"main CONTROL+Option+SUPER+x", true, "x", "", false, true, true, true},
      {"main meta+shift+Tab  hello  world ", true, "Tab", "hello  world", true, false, false, true},
      // "opt" is not a modifier word, so the chord is the key as written.
      {"main opt+x", true, "opt+x", "", false, false, false, false},
      {"main cmd+bogus+a", true, "cmd+bogus+a", "", false, false, false, false},
      // The plus key itself.
      {"main cmd++", true, "+", "", false, false, false, true},
      {"main shift++", true, "+", "", true, false, false, false},
      {"main +", true, "+", "", false, false, false, false},
      {"main ++", true, "++", "", false, false, false, false},
      // A leading plus belongs to the key name.
      {"main +a", true, "+a", "", false, false, false, false},
      {"main +cmd+a", true, "+cmd+a", "", false, false, false, false},
      // No key after the last plus: the whole chord is the key.
      {"main cmd+", true, "cmd+", "", false, false, false, false},
      {"main cmd++a", true, "cmd++a", "", false, false, false, false},
      {"main", false, "", "", false, false, false, false},
      {" \t", false, "", "", false, false, false, false},
  };
  for (const auto& c : cases) {
    const auto r = parseAutomationWidgetKey(c.args);
    if (!c.ok) {
      EXPECT_EQ(errorOf(r), ErrorName::InvalidCommand) << c.args;
      continue;
    }
    ASSERT_TRUE(r) << c.args;
    EXPECT_EQ(r->label, "main") << c.args;
    EXPECT_EQ(r->key, c.key) << c.args;
    EXPECT_EQ(r->text, c.text) << c.args;
    EXPECT_EQ(r->shift, c.shift) << c.args;
    EXPECT_EQ(r->control, c.control) << c.args;
    EXPECT_EQ(r->option, c.option) << c.args;
    EXPECT_EQ(r->primary, c.command) << c.args;
    EXPECT_EQ(r->command, c.command) << c.args;
  }
}

TEST(AutomationParsers, WidgetPinch) {
  // The scale must be finite and above zero. The point needs both coordinates or neither, and
  // unlike the scale they may be negative. hasPoint is what tells a point given as 0 0 from no
  // point, since x and y are 0 in both cases.
  const struct {
    const char* args;
    bool ok;
    float scale, x, y;
    bool hasPoint;
  } cases[] = {
      {"main 2", true, 2, 0, 0, false},           {"main 0.5 10 20", true, 0.5f, 10, 20, true},
      {"main 1 -5 1e3", true, 1, -5, 1000, true}, {"main 0", false, 0, 0, 0, false},
      {"main -1", false, 0, 0, 0, false},         {"main nan", false, 0, 0, 0, false},
      {"main inf", false, 0, 0, 0, false},        {"main 2 10", false, 0, 0, 0, false},
      {"main 2 10 20 30", false, 0, 0, 0, false}, {"main 2 x 20", false, 0, 0, 0, false},
      {"main 2 10 inf", false, 0, 0, 0, false},   {"main", false, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    const auto r = parseAutomationWidgetPinch(c.args);
    if (!c.ok) {
      EXPECT_EQ(errorOf(r), ErrorName::InvalidCommand) << c.args;
      continue;
    }
    ASSERT_TRUE(r) << c.args;
    EXPECT_EQ(r->label, "main") << c.args;
    EXPECT_EQ(r->scale, c.scale) << c.args;
    EXPECT_EQ(r->x, c.x) << c.args;
    EXPECT_EQ(r->y, c.y) << c.args;
    EXPECT_EQ(r->hasPoint, c.hasPoint) << c.args;
  }
}

TEST(AutomationParsers, ProvenanceTarget) {
  // A lower-case "at" as the second token selects the form by point; there widgetId stays 0, a
  // value the other form refuses. In "at 5" the word comes first, so it is an ordinary label for
  // widget 5. "main AT 10 20" is not read as a point and has too many tokens for the other form.
  const struct {
    const char* args;
    bool ok;
    const char* label;
    uint64_t id;
    float x, y;
    bool byPoint;
  } cases[] = {
      {"main 5", true, "main", 5, 0, 0, false},
      {"main at 10 20", true, "main", 0, 10, 20, true},
      {"main at -1.5 2e1", true, "main", 0, -1.5f, 20, true},
      {"at 5", true, "at", 5, 0, 0, false},
      {"main AT 10 20", false, "", 0, 0, 0, false},
      {"main At 10 20", false, "", 0, 0, 0, false},
      {"main 0", false, "", 0, 0, 0, false},
      {"main at 10", false, "", 0, 0, 0, false},
      {"main at 10 20 30", false, "", 0, 0, 0, false},
      {"main 5 10 20", false, "", 0, 0, 0, false},
      {"main at nan 0", false, "", 0, 0, 0, false},
      {"main", false, "", 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    const auto r = parseAutomationProvenanceTarget(c.args);
    if (!c.ok) {
      EXPECT_EQ(errorOf(r), ErrorName::InvalidCommand) << c.args;
      continue;
    }
    ASSERT_TRUE(r) << c.args;
    EXPECT_EQ(r->label, c.label) << c.args;
    EXPECT_EQ(r->widgetId, c.id) << c.args;
    EXPECT_EQ(r->x, c.x) << c.args;
    EXPECT_EQ(r->y, c.y) << c.args;
    EXPECT_EQ(r->byPoint, c.byPoint) << c.args;
  }
}

// A line of a hundred thousand tokens gets the same answer as one token too
// many.
TEST(AutomationParsers, EndlessTokenRunsAreRefused) {
  // Each added token is a valid number for these parsers, so only their count can be the reason
  // for the refusal.
  std::string line = "main";
  for (int i = 0; i < 100000; ++i) line += " 1";
  EXPECT_EQ(errorOf(parseAutomationWidgetTarget(line)), ErrorName::InvalidCommand);
  EXPECT_EQ(errorOf(parseAutomationWidgetContextMenuItem(line)), ErrorName::InvalidCommand);
  EXPECT_EQ(errorOf(parseAutomationWidgetPointerDrag(line)), ErrorName::InvalidCommand);
  EXPECT_EQ(errorOf(parseAutomationWidgetWheel(line)), ErrorName::InvalidCommand);
  EXPECT_EQ(errorOf(parseAutomationWidgetPinch(line)), ErrorName::InvalidCommand);
  EXPECT_EQ(errorOf(parseAutomationProvenanceTarget(line)), ErrorName::InvalidCommand);
}

// ---------------------------------------------------------------------------
// Intake

TEST_F(IntakeFixture, CompleteFileRunsOnceAndIsDeletedBeforeItRuns) {
  // Starts as true, so the test also fails if the hook below never sees the event.
  bool fileThereWhileRunning = true;
  trace.onWrite = [&](const std::string& line) {
    // Looks at the disk at the moment the event is traced, which is the only way to tell deletion
    // before the run from deletion after it.
    if (line == "platform.event event=menu_command") fileThereWhileRunning = fileExists(dir.file("command-1.txt"));
  };
  runOne("menu-command open-settings\n");
  EXPECT_TRUE(trace.has("platform.event event=menu_command"));
  EXPECT_FALSE(fileThereWhileRunning);
  EXPECT_FALSE(fileExists(dir.file("command-1.txt")));
  EXPECT_EQ(rt->dispatchErrors, 0u);

  trace.lines.clear();
  // The hook refers to a local variable, so it must not stay installed once the test body returns.
  trace.onWrite = nullptr;
  // A second request finds an empty folder, and the command must not run again.
  ASSERT_TRUE(frame());
  EXPECT_FALSE(trace.has("platform.event event=menu_command"));
}

TEST_F(IntakeFixture, OneCommandPerFrameRequestInNumericOrder) {
  // The higher number is written first, so taking command-2.txt cannot be explained by the order
  // of writing.
  writeFile(dir.file("command-10.txt"), "profile off\n");
  writeFile(dir.file("command-2.txt"), "profile on\n");
  ASSERT_TRUE(frame());
  EXPECT_TRUE(rt->frameProfile.enabled);
  EXPECT_FALSE(fileExists(dir.file("command-2.txt")));
  EXPECT_TRUE(fileExists(dir.file("command-10.txt")));
  EXPECT_EQ(rt->frameCounter, 1u);
  // Two commands were waiting, yet the published frame reports one: the second is counted with the
  // frame after it.
  EXPECT_EQ(rt->lastPublishedFrame.commands, 1u);
  ASSERT_TRUE(frame());
  EXPECT_FALSE(rt->frameProfile.enabled);
  EXPECT_FALSE(fileExists(dir.file("command-10.txt")));
  EXPECT_EQ(rt->frameCounter, 2u);
  EXPECT_EQ(rt->redrawLevel, 2);
  EXPECT_EQ(rt->dispatchErrors, 0u);

  // Equal numbers: one at this frame, the other at the next.
  writeFile(dir.file("command-7.txt"), "profile on\n");
  writeFile(dir.file("command-07.txt"), "profile on\n");
  ASSERT_TRUE(frame());
  // Inequality means that exactly one of the two is gone, without fixing which one goes first.
  EXPECT_NE(fileExists(dir.file("command-7.txt")), fileExists(dir.file("command-07.txt")));
  ASSERT_TRUE(frame());
  EXPECT_FALSE(fileExists(dir.file("command-7.txt")) || fileExists(dir.file("command-07.txt")));
  EXPECT_EQ(rt->frameCounter, 4u);
}

TEST_F(IntakeFixture, WaitAndBlankCommandsDoNothing) {
  // Such files are used up but leave no other mark: no frame is published or asked for. Words
  // after "wait" are ignored. The counter is not reset between rows, so its staying at 0 covers
  // the earlier rows too.
  for (const char* content : {"wait\n", "wait 100\n", "  \r\n", "\n", "\t wait \t\r\n"}) {
    runOne(content);
    EXPECT_FALSE(fileExists(dir.file("command-1.txt"))) << content;
    EXPECT_EQ(rt->dispatchErrors, 0u) << content;
    EXPECT_EQ(rt->frameCounter, 0u) << content;
    EXPECT_FALSE(rt->frameNeeded) << content;
  }
}

TEST_F(IntakeFixture, FailuresAreRecordedUnderTheirContextWithTheArgumentsAsDetail) {
  // A line that is not recognised is recorded under automation.command with an empty detail. That
  // covers an unknown word, a word without its required arguments and a profile value other than
  // on or off. A tab does not end the command word, hence the widget-click row. Once the word is
  // accepted, its trimmed arguments become the detail: "resize   800 600 2 1  " leaves "800 600 2
  // 1". Words that take no arguments, such as reload and focus-next, keep the detail empty even
  // when text follows.
  const struct {
    const char* line;
    ErrorName error;
    const char* context;
    const char* detail;
  } cases[] = {
      // Unrecognised lines: the detail stays empty.
      {"RESIZE 800 600", ErrorName::InvalidCommand, "automation.command", ""},
      {"screenshot", ErrorName::InvalidCommand, "automation.command", ""},
      {"resize", ErrorName::InvalidCommand, "automation.command", ""},
      {"profile maybe", ErrorName::InvalidCommand, "automation.command", ""},
      {"profile ON", ErrorName::InvalidCommand, "automation.command", ""},
      {"widget-click\tmain 5", ErrorName::InvalidCommand, "automation.command", ""},
      {"Widget-click main 5", ErrorName::InvalidCommand, "automation.command", ""},
      // Parser failures.
      {"resize 800", ErrorName::InvalidCommand, "automation.command", "800"},
      {"resize 0 600", ErrorName::InvalidCommand, "automation.command", "0 600"},
      {"resize   800 600 2 1  ", ErrorName::InvalidCommand, "automation.command", "800 600 2 1"},
      {"tray-action 0", ErrorName::InvalidCommand, "automation.tray_action", "0"},
      {"tray-action 3 4", ErrorName::InvalidCommand, "automation.tray_action", "3 4"},
      // Operation failures.
      {"tray-action 7", ErrorName::InvalidCommand, "automation.tray_action", "7"},
      {"reload extra words", ErrorName::WebViewLayerNotBuilt, "automation.command", ""},
      // No page can be answered on this platform.
      {"bridge {\"id\":1}", ErrorName::UnsupportedService, "automation.command", "{\"id\":1}"},
      // The focus commands act on window 1, which this runtime has not.
      {"focus my view", ErrorName::WindowNotFound, "automation.command", "my view"},
      {"focus-next x", ErrorName::WindowNotFound, "automation.command", ""},
      {"focus-previous", ErrorName::WindowNotFound, "automation.command", ""},
      // widget-action: no canvas view "main" here; action names ignore case.
      {"widget-action main 5 focus", ErrorName::ViewNotFound, "automation.widget_action", "main 5 focus"},
      {"widget-action main 5 Set-Text hi", ErrorName::ViewNotFound, "automation.widget_action", "main 5 Set-Text hi"},
      {"widget-action main 0 focus", ErrorName::InvalidCommand, "automation.widget_action", "main 0 focus"},
      {"widget-action main 5 fly", ErrorName::InvalidCommand, "automation.widget_action", "main 5 fly"},
      {"widget-action main 5 press x", ErrorName::InvalidCommand, "automation.widget_action", "main 5 press x"},
      {"widget-action main 5 drop_files", ErrorName::InvalidCommand, "automation.widget_action", "main 5 drop_files"},
      // The widget words: their arguments fail to parse.
      {"widget-click main 0", ErrorName::InvalidCommand, "automation.widget_click", "main 0"},
      {"widget-click main 5 6", ErrorName::InvalidCommand, "automation.widget_click", "main 5 6"},
      {"widget-hold main", ErrorName::InvalidCommand, "automation.widget_hold", "main"},
      {"widget-context-press main x", ErrorName::InvalidCommand, "automation.widget_context_press", "main x"},
      {"widget-context-menu main 5 -1", ErrorName::InvalidCommand, "automation.widget_context_menu", "main 5 -1"},
      {"widget-drag main 5 0.2 0.8 0.1", ErrorName::InvalidCommand, "automation.widget_drag", "main 5 0.2 0.8 0.1"},
      {"widget-wheel main 5 nan", ErrorName::InvalidCommand, "automation.widget_wheel", "main 5 nan"},
      {"widget-key main", ErrorName::InvalidCommand, "automation.widget_key", "main"},
      {"widget-pinch main 0", ErrorName::InvalidCommand, "automation.widget_pinch", "main 0"},
      {"provenance main AT 10 20", ErrorName::InvalidCommand, "automation.provenance", "main AT 10 20"},
      // provenance needs arguments: alone it is no command.
      {"provenance", ErrorName::InvalidCommand, "automation.command", ""},
  };
  for (const auto& c : cases) {
    resetRecords();
    runOne(std::string(c.line) + "\n");
    ASSERT_EQ(rt->dispatchErrorRing.size(), 1u) << c.line;
    const auto& entry = rt->dispatchErrorRing[0];
    EXPECT_EQ(entry.name, errorNameText(c.error)) << c.line;
    EXPECT_EQ(entry.event.view(), c.context) << c.line;
    EXPECT_EQ(entry.detail.view(), c.detail) << c.line;
    // A failed command is used up like one that worked; it is not tried again at the next frame.
    EXPECT_FALSE(fileExists(dir.file("command-1.txt"))) << c.line;
  }
}

// Arguments that parse reach the word's action, which fails here for want of
// a canvas view; whatever it answers is recorded under the word's own name.
TEST_F(IntakeFixture, ParsedWidgetWordsFailInTheirActionUnderTheirOwnName) {
  const struct {
    const char* line;
    const char* context;
    const char* detail;
  } cases[] = {
      {"widget-click main 5", "automation.widget_click", "main 5"},
      {"widget-hold main 5", "automation.widget_hold", "main 5"},
      {"widget-context-press main 5", "automation.widget_context_press", "main 5"},
      {"widget-context-menu main 5 0", "automation.widget_context_menu", "main 5 0"},
      {"widget-drag main 5 0.2 0.8", "automation.widget_drag", "main 5 0.2 0.8"},
      {"widget-wheel main 5 -3", "automation.widget_wheel", "main 5 -3"},
      {"widget-key main Cmd+A", "automation.widget_key", "main Cmd+A"},
      {"widget-pinch main 2", "automation.widget_pinch", "main 2"},
      {"provenance main 5", "automation.provenance", "main 5"},
      {"provenance main at 10 20", "automation.provenance", "main at 10 20"},
  };
  for (const auto& c : cases) {
    resetRecords();
    runOne(std::string(c.line) + "\n");
    ASSERT_EQ(rt->dispatchErrorRing.size(), 1u) << c.line;
    const auto& entry = rt->dispatchErrorRing[0];
    // A parser failure would be InvalidCommand, so any other name proves that the arguments got
    // past the parser. Which error the action gives is left open.
    EXPECT_NE(entry.name, errorNameText(ErrorName::InvalidCommand)) << c.line;
    EXPECT_EQ(entry.event.view(), c.context) << c.line;
    EXPECT_EQ(entry.detail.view(), c.detail) << c.line;
  }
}

TEST_F(IntakeFixture, RecordedCommandFailuresNeverEndTheDispatch) {
  // Even with this flag set, a command failure that has been recorded must not turn into a failed
  // dispatch, so frame() still succeeds while the counter goes up by one per line.
  rt->stopOnDispatchError = true;
  // One line for each way to fail: an unrecognised word, a tray id with no matching item and a
  // widget action without its view.
  for (const char* line : {"RESIZE 800 600\n", "tray-action 7\n", "widget-click main 5\n"}) {
    writeFile(dir.file("command-1.txt"), line);
    EXPECT_TRUE(frame()) << line;
  }
  EXPECT_EQ(rt->dispatchErrors, 3u);
}

TEST_F(IntakeFixture, ReloadCountsACommandEvenWhenItFails) {
  runOne("reload\n");
  // The recorded failure asks for a frame, which reports the command.
  EXPECT_EQ(rt->frameCounter, 1u);
  EXPECT_EQ(rt->lastPublishedFrame.commands, 1u);
  // A reload leaves a higher level than the 2 left by a profile switch.
  EXPECT_EQ(rt->redrawLevel, 3);
}

TEST_F(IntakeFixture, ScreenshotFailureIsLoggedNotRecorded) {
  runOne("screenshot main 2\n");
  // Here the error goes to the trace with its name as the message, and the ring stays empty. This
  // holds for a screenshot line with arguments; the bare word is unrecognised and is recorded like
  // other unknown lines.
  EXPECT_EQ(rt->dispatchErrors, 0u);
  EXPECT_TRUE(trace.has("automation.screenshot_failed msg=ViewNotFound"));
}

TEST_F(IntakeFixture, ProfileSwitchesAndAsksForARedraw) {
  // The second "profile on" changes nothing in the setting but still counts as a command and
  // publishes a frame. The last row shows that extra blanks before the value and a carriage return
  // after it are accepted.
  const struct {
    const char* line;
    bool profiling;
  } cases[] = {{"profile on\n", true}, {"profile on\n", true}, {"profile off\n", false}, {"profile  on \r\n", true}};
  // Frames add up over the rows of one runtime, so the expected count rises by one with each line.
  uint64_t frames = 0;
  for (const auto& c : cases) {
    runOne(c.line);
    EXPECT_EQ(rt->frameProfile.enabled, c.profiling) << c.line;
    EXPECT_EQ(rt->frameCounter, ++frames) << c.line;
    EXPECT_EQ(rt->lastPublishedFrame.commands, 1u) << c.line;
    EXPECT_EQ(rt->redrawLevel, 2) << c.line;
  }
  EXPECT_EQ(rt->dispatchErrors, 0u);
}

TEST_F(IntakeFixture, ProfileOnAfterOffStartsAfresh) {
  using runtime::FrameProfileStage;
  // The samples to count after each line: off keeps them, on again empties
  // the profile, on while on keeps it going.
  const struct {
    const char* line;
    uint64_t total;
  } cases[] = {{"profile on\n", 0}, {"profile off\n", 2}, {"profile on\n", 0}, {"profile on\n", 2}};
  for (const auto& c : cases) {
    runOne(c.line);
    // Read before this row adds its own two samples, so the total shows what the line did to the
    // earlier ones. The first "on" starts at 0 and two samples follow; "off" still shows 2. The
    // next "on" drops everything, including whatever was recorded while off, and gives 0. Two more
    // samples follow, and "on" while already on leaves them at 2.
    EXPECT_EQ(rt->frameProfile.stats(FrameProfileStage::plan).totalCount, c.total) << c.line;
    EXPECT_EQ(rt->frameProfile.stats(FrameProfileStage::plan).sampleCount, c.total) << c.line;
    rt->frameProfile.recordNs(FrameProfileStage::plan, 5000);
    rt->frameProfile.recordNs(FrameProfileStage::plan, 6000);
  }
}

TEST_F(IntakeFixture, ResizeDispatchesASurfaceResizeForTheMainWindow) {
  // Unlike the focus commands, a resize succeeds although window 1 does not exist in this runtime:
  // the surface event is dispatched with that id all the same. A line without a scale arrives with
  // scale 1.
  const struct {
    const char* line;
    float width, height, scale;
  } cases[] = {{"resize 800 600\n", 800, 600, 1}, {"resize 1024 768 2\n", 1024, 768, 2}};
  for (const auto& c : cases) {
    rt->lastSurface = {};
    // A value other than zero, so that the zero found below must come from the resize and not from
    // the reset above.
    rt->lastSurface.safeAreaInsets[0] = 9;
    runOne(c.line);
    EXPECT_EQ(rt->lastSurface.windowId, 1u) << c.line;
    EXPECT_EQ(rt->lastSurface.width, c.width) << c.line;
    EXPECT_EQ(rt->lastSurface.height, c.height) << c.line;
    EXPECT_EQ(rt->lastSurface.scale, c.scale) << c.line;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(rt->lastSurface.safeAreaInsets[i], 0.0f);
      EXPECT_EQ(rt->lastSurface.keyboardInsets[i], 0.0f);
    }
    EXPECT_TRUE(trace.has("platform.event event=surface_resized")) << c.line;
  }
  EXPECT_EQ(rt->dispatchErrors, 0u);
}

TEST_F(IntakeFixture, CommandsThatInjectPlatformEvents) {
  // A tray action is checked against the status item's menu, so the ids have to be in place first.
  // Without them the same "tray-action 7" is refused, as in the failure table.
  rt->statusItemPresent = true;
  rt->statusItems.appendSlot()->itemId = 3;
  rt->statusItems.appendSlot()->itemId = 7;
  // Each row expects the event of its own kind in the trace. Words after the menu command's name
  // are dropped without an error.
  const struct {
    const char* line;
    const char* traced;
  } cases[] = {
      {"native-command copy editor\n", "platform.event event=native_command"},
      {"menu-command open-settings ignored\n", "platform.event event=menu_command"},
      {"shortcut toggle-dictation\n", "platform.event event=shortcut"},
      {"tray-action 7\n", "platform.event event=tray_action"},
  };
  for (const auto& c : cases) {
    trace.lines.clear();
    runOne(c.line);
    EXPECT_TRUE(trace.has(c.traced)) << c.line;
  }
  EXPECT_EQ(rt->dispatchErrors, 0u);

  // An id the status-item menu does not offer is refused like a missing item.
  trace.lines.clear();
  runOne("tray-action 8\n");
  // The id is checked before any event is sent, so a refused one leaves no platform event in the
  // trace.
  EXPECT_FALSE(trace.has("platform.event event=tray_action"));
  ASSERT_EQ(rt->dispatchErrorRing.size(), 1u);
  EXPECT_EQ(rt->dispatchErrorRing[0].event.view(), "automation.tray_action");
}

TEST_F(IntakeFixture, FileSizeLimit) {
  const size_t limit = automation_intake::kCommandBufferBytes;
  // Pins the buffer size, so a change to the constant shows up here first.
  ASSERT_EQ(limit, 16448u);
  // The content must be shorter than the buffer: 16447 bytes run, while 16448 fill it and are
  // refused just like a much longer file.
  const struct {
    size_t size;
    bool runs;
  } cases[] = {{limit - 1, true}, {limit, false}, {limit + 1000, false}};
  for (const auto& c : cases) {
    resetRecords();
    // Switched off for each row, since resetRecords leaves the profile alone; otherwise the first
    // row's success would hide in the later ones.
    rt->frameProfile.setEnabled(false);
    const std::string line = "profile on";
    // Pads with blanks to the exact size: 10 characters of command, the blanks and 1 newline. For
    // 16447 bytes that is 16436 blanks, all of which the trimming has to absorb.
    runOne(line + std::string(c.size - line.size() - 1, ' ') + "\n");
    // A file that is too large is deleted as well, so it cannot block the queue.
    EXPECT_FALSE(fileExists(dir.file("command-1.txt"))) << c.size;
    EXPECT_EQ(rt->frameProfile.enabled, c.runs) << c.size;
    if (c.runs) {
      EXPECT_EQ(rt->dispatchErrors, 0u) << c.size;
    } else {
      ASSERT_EQ(rt->dispatchErrorRing.size(), 1u) << c.size;
      EXPECT_EQ(rt->dispatchErrorRing[0].name, "CommandTooLarge");
      EXPECT_EQ(rt->dispatchErrorRing[0].event.view(), "automation.command");
      EXPECT_EQ(rt->dispatchErrorRing[0].detail.view(), "");
    }
  }
}

TEST_F(IntakeFixture, UnfinishedFilesWaitUntilStaleAndNeverRun) {
  // Without a final newline a file counts as still being written, even if its text is a valid
  // command. It is kept at 59 minutes and removed at 61, in both cases without running or
  // recording an error. An empty file follows the same rule.
  const struct {
    const char* content;
    __int128 age;
    bool kept;
  } cases[] = {
      {"profile on", 0, true},
      {"profile on", kStaleAge - 60 * kSecond, true},
      {"profile on", kStaleAge + 60 * kSecond, false},
      {"", 0, true},
      {"", kStaleAge + 60 * kSecond, false},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file("command-1.txt");
    writeFile(path, c.content);
    // Has to come after the write, which sets the modification time to the present.
    setAge(path, c.age);
    ASSERT_TRUE(frame());
    // The cast is needed because streams have no output operator for __int128.
    EXPECT_EQ(fileExists(path), c.kept) << c.content << " " << static_cast<int64_t>(c.age / kSecond);
    EXPECT_FALSE(rt->frameProfile.enabled);
    EXPECT_EQ(rt->dispatchErrors, 0u);
    // Clears the rows that keep their file. Removing a file that is already gone is no error here,
    // so the other rows need no special case.
    std::filesystem::remove(path);
  }
}

TEST_F(IntakeFixture, AnUnfinishedHeadHoldsBackLaterFiles) {
  // "wait" without a newline is unfinished and too fresh to be removed. Two frames show that the
  // queue holds its order and does not skip ahead to the complete second file.
  writeFile(dir.file("command-1.txt"), "wait");
  writeFile(dir.file("command-2.txt"), "profile on\n");
  ASSERT_TRUE(frame());
  ASSERT_TRUE(frame());
  EXPECT_FALSE(rt->frameProfile.enabled);
  EXPECT_TRUE(fileExists(dir.file("command-2.txt")));
}

TEST_F(IntakeFixture, PathLongerThanItsBufferIsLeftAloneAndTheFileStays) {
  // Folders deep enough that folder + "/" + name exceeds the path buffer.
  std::string folder = dir.path();
  while (folder.size() < automation_intake::kPathBufferBytes) folder += "/" + std::string(40, 'd');
  std::filesystem::create_directories(folder);
  rt->options.automation.server.commandFolder.assignTruncated(folder);
  // assignTruncated may shorten the text, and a shortened path would name another folder, so the
  // checks below would prove nothing. This makes sure it went in whole.
  ASSERT_EQ(rt->options.automation.server.commandFolder.view(), folder);
  const std::string path = folder + "/command-1.txt";
  writeFile(path, "profile on\n");
  ASSERT_TRUE(frame());
  EXPECT_TRUE(fileExists(path));
  EXPECT_FALSE(rt->frameProfile.enabled);
  // The file is neither run nor removed, and no error is recorded for it either.
  EXPECT_EQ(rt->dispatchErrors, 0u);
}

TEST_F(IntakeFixture, FailedDeletionDropsTheCommand) {
  if (geteuid() == 0) GTEST_SKIP() << "root may delete from a read-only folder";
  writeFile(dir.file("command-1.txt"), "profile on\n");
  // Removing a file needs write permission on its folder, not on the file. With 0500 the command
  // can still be found and read, and only the deletion fails.
  ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
  ASSERT_TRUE(frame());
  // Restored before the checks, because a failing ASSERT returns at once and would leave a folder
  // whose contents cannot be removed.
  ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
  // A command whose file stays behind would be found again at each later frame, so it must not run
  // when the deletion fails.
  EXPECT_FALSE(rt->frameProfile.enabled);
  ASSERT_EQ(rt->dispatchErrorRing.size(), 1u);
  EXPECT_EQ(rt->dispatchErrorRing[0].name, "AccessDenied");
  EXPECT_EQ(rt->dispatchErrorRing[0].event.view(), "automation.command");
}

TEST_F(IntakeFixture, WithoutAnAutomationServerNoFileIsLookedAt) {
  // Changed after the runtime was initialised, so the switch has to be read at the time of the
  // frame. The file is complete and would otherwise be taken.
  rt->options.automation.enabled = false;
  writeFile(dir.file("command-1.txt"), "profile on\n");
  ASSERT_TRUE(frame());
  EXPECT_TRUE(fileExists(dir.file("command-1.txt")));
  EXPECT_FALSE(rt->frameProfile.enabled);
}

// The request goes to the bridge as a page in the main window would send
// it; the answer reaches that page and is mirrored for the driver.
TEST_F(IntakeFixture, BridgeRequestsAreAnsweredAndMirrored) {
  // Static because the handler below captures nothing and can still reach a static local. It
  // outlives a single run of the test, so it is cleared first in case the test is repeated in one
  // process.
  static std::vector<std::string> answers;
  answers.clear();
  rt->options.platform.services.completeWebViewBridge = [](void*, uint64_t windowId, Text label,
                                                           Text response) -> Status {
    answers.push_back(std::to_string(windowId) + " " + std::string(label) + " " + std::string(response));
    return {};
  };
  // The blanks around the JSON are not part of the request, while its id has to come back in the
  // answer.
  runOne("bridge   {\"id\":\"a1\",\"command\":\"hello.echo\",\"payload\":{\"x\":1}}  \n");
  ASSERT_EQ(answers.size(), 1u);
  // Nothing in this setup permits the command, so the bridge answers with a refusal. That is still
  // a delivered answer: the automation command counts as a success and records no dispatch error.
  const std::string refused =
      R"({"id":"a1","ok":false,"error":{"code":"permission_denied","message":"Bridge command is not permitted"}})";
  EXPECT_EQ(answers[0], "1 main " + refused);
  // The mirrored file holds exactly the text sent to the page. It lies in the command folder, but
  // its name has no command number, so the queue never takes it for a command.
  EXPECT_EQ(readFile(dir.file("bridge-response.txt")), refused);
  EXPECT_EQ(rt->dispatchErrors, 0u);
  EXPECT_EQ(rt->lastPublishedFrame.commands, 1u);
}

}  // namespace vorlin::test::automation_intake_test
