// What a test driver reads, published for a runtime whose canvas views are
// full: 32 canvas views of 1024 widgets each (32,768 accessibility entries,
// as many as a snapshot lists), installed as laid-out trees of rows of
// labels, buttons, checkboxes, text inputs, sliders and switches, some
// texts with bytes to escape and some buttons with context menus. One
// publish builds the snapshot and writes "snapshot.txt", "accessibility.txt"
// and "windows.txt" into the automation folder, each through a temporary
// file renamed over the old one. The anchor, in the same run, builds the
// same snapshot and writes its snapshot text and its accessibility listing
// into memory buffers allocated beforehand. Goal: at most 1.3x.
//
// The folder is made per run and removed at the end: under $TMPDIR when it
// is set, else under /tmp when that is a tmpfs, else under /dev/shm when
// that is one, else under /tmp. On a disk file system a rename over an
// existing file starts the replaced data's writeback, which the publish
// then waits on: that is the disk's time, not the publish's, so the goal
// is meant for a tmpfs. The line before the run names the folder and
// whether it is one.
//
// Before the run, untimed: the snapshot lists 32,768 widgets, a publish
// succeeds, "accessibility.txt" holds exactly the anchor's listing and
// "snapshot.txt" the anchor's snapshot text, "windows.txt" is there, and
// no temporary file is left in the folder.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "headless_runtime.hpp"
#include "timing_reporter.hpp"
#include "tmpfs_folder.hpp"
#include "vorlin/automation/snapshot.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/flow.hpp"

namespace {

using namespace vorlin;
namespace snap = automation::snapshot;
namespace flow = runtime::flow;
using bench::canvasNode;

constexpr size_t kViews = platform::types::kMaxViews;
constexpr size_t kNodesPerView = snap::kWidgetSemanticsCapacity;
static_assert(kViews * kNodesPerView == snap::kMaxWidgets);
constexpr size_t kRowLength = 16;  // a row node and its 15 children
constexpr float kWidth = 1280, kHeight = 800;
constexpr std::string_view kLabel = "bench";
// Far more than either text of 32,768 widgets takes.
constexpr size_t kTextBytes = size_t{64} << 20;

const WidgetMenuEntry kMenu[] = {{"Copy", 1, 0}, {"", 1, 1}, {"Paste \"plain\"", 0, 0}};

// The names in a folder, sorted.
std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string readFile(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  char chunk[1 << 16];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
  std::fclose(f);
  return out;
}

struct Rig : bench::HeadlessRuntime {
  std::string folder = bench::makeTmpfsFolder("bench-automation");
  std::vector<std::string> texts;  // borrowed by every view's tree
  std::vector<std::string> labels;
  std::vector<char> snapshotOut = std::vector<char>(kTextBytes);
  std::vector<char> listingOut = std::vector<char>(kTextBytes);

  Rig() {
    reserveMainWindow();
    rt->options.automation.enabled = true;
    if (!rt->options.automation.server.commandFolder.assign(folder) ||
        !rt->options.automation.server.label.assign(kLabel)) {
      std::abort();
    }
    texts.reserve(kNodesPerView);
    for (size_t i = 0; i < kNodesPerView; ++i) {
      std::string t = "Entry " + std::to_string(i);
      if (i % 7 == 0) t += " \"quoted\"";
      if (i % 11 == 0) t += " caf\xc3\xa9\tdone";
      texts.push_back(std::move(t));
    }
    const std::vector<WidgetLayoutNode> nodes = tree();
    labels.reserve(kViews);
    for (size_t v = 0; v < kViews; ++v) {
      labels.push_back("canvas-" + std::to_string(v));
      (void)createCanvas(labels.back(), kWidth, kHeight);
      if (!runtime::canvas_widget_state::setCanvasWidgetLayout(*rt, 1, labels.back(), nodes)) {
        std::fprintf(stderr, "bench_automation: the tree of %s was refused\n", labels.back().c_str());
        std::exit(1);
      }
    }
    // No start time: the uptime stays 0, so every snapshot text is the same.
    rt->automationStartNs = 0;
    // Every page of the output buffers touched before the run.
    std::fill(snapshotOut.begin(), snapshotOut.end(), '\0');
    std::fill(listingOut.begin(), listingOut.end(), '\0');
  }
  ~Rig() { (void)std::system(("rm -rf '" + folder + "'").c_str()); }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // A root column, rows of a row node and 15 children of cycling kinds,
  // and leaves under the root for what is left of the 1024 nodes.
  std::vector<WidgetLayoutNode> tree() const {
    constexpr WidgetKind kKinds[] = {WidgetKind::text,       WidgetKind::button, WidgetKind::checkbox,
                                     WidgetKind::text_input, WidgetKind::slider, WidgetKind::switch_};
    std::vector<WidgetLayoutNode> nodes;
    nodes.reserve(kNodesPerView);
    nodes.push_back(canvasNode(WidgetKind::column, 1, 0, 0, {0, 0, kWidth, kHeight}));
    const auto leaf = [&](uint64_t depth, uint64_t parent, float y) {
      const size_t i = nodes.size();
      const WidgetKind kind = kKinds[i % std::size(kKinds)];
      const float x = 80 * static_cast<float>(i % kRowLength);
      WidgetLayoutNode n = canvasNode(kind, i + 1, depth, parent, {x, y, 76, 11});
      n.widget.text = texts[i];
      if (kind == WidgetKind::text_input) n.widget.placeholder = "Type here";
      if (kind == WidgetKind::slider) n.widget.value = static_cast<float>(i % 100) / 100;
      if (kind == WidgetKind::checkbox || kind == WidgetKind::switch_) n.widget.value = static_cast<float>(i % 2);
      if (kind == WidgetKind::button && i % 64 == 1) n.widget.contextMenuEntries = kMenu;
      nodes.push_back(n);
    };
    while (nodes.size() + kRowLength <= kNodesPerView) {
      const float y = 12 * static_cast<float>(nodes.size() / kRowLength);
      const uint64_t row = nodes.size();
      nodes.push_back(canvasNode(WidgetKind::row, row + 1, 1, 0, {0, y, kWidth, 11}));
      for (size_t c = 1; c < kRowLength; ++c) leaf(2, row, y);
    }
    while (nodes.size() < kNodesPerView) leaf(1, 0, kHeight - 11);
    return nodes;
  }
};

Rig& rig() {
  static Rig r;
  return r;
}

struct Texts {
  std::string_view snapshot, listing;
};

// The anchor: the snapshot built and both texts written into memory.
Texts writeAnchor(Rig& r) noexcept {
  const snap::AutomationSnapshot s = flow::automationSnapshot(*r.rt, kLabel);
  snap::TextSink snapshot(r.snapshotOut);
  snap::TextSink listing(r.listingOut);
  if (!snap::writeSnapshotText(s, snapshot) || !snap::writeA11yText(s, listing)) return {};
  return {snapshot.buffered(), listing.buffered()};
}

bool checks() {
  Rig& r = rig();
  const auto fail = [](const std::string& what) {
    std::fprintf(stderr, "bench_automation: %s\n", what.c_str());
    return false;
  };
  for (const auto& v : r.rt->views) {
    if (v.widgets.semantics.size() != kNodesPerView) return fail("a canvas view holds fewer than 1024 entries");
  }
  if (flow::automationSnapshot(*r.rt, kLabel).widgets.size() != snap::kMaxWidgets) {
    return fail("the snapshot does not list 32768 widgets");
  }
  const Texts anchor = writeAnchor(r);
  if (anchor.snapshot.empty() || anchor.listing.empty()) return fail("the anchor's texts do not fit their buffers");
  if (const Status published = flow::publishAutomation(*r.rt); !published) {
    return fail(std::string("the publish failed: ") + std::string(errorNameText(published.error())));
  }
  const std::vector<std::string> names = folderNames(r.folder);
  if (names != std::vector<std::string>{"accessibility.txt", "snapshot.txt", "windows.txt"}) {
    std::string seen;
    for (const auto& n : names) seen += " " + n;
    return fail("the folder does not hold exactly the three files:" + seen);
  }
  if (readFile(r.folder + "/accessibility.txt") != anchor.listing) {
    return fail("accessibility.txt is not the anchor's listing");
  }
  // Written after the publish: its snapshot text is the one to compare.
  const Texts again = writeAnchor(r);
  if (readFile(r.folder + "/snapshot.txt") != again.snapshot) return fail("snapshot.txt is not the anchor's text");
  if (readFile(r.folder + "/windows.txt").empty()) return fail("windows.txt is empty");
  std::printf("folder %s (%s); snapshot text %zu bytes, listing %zu bytes, window list %zu bytes\n", r.folder.c_str(),
              bench::onTmpfs(r.folder.c_str()) ? "tmpfs" : "not a tmpfs", again.snapshot.size(), again.listing.size(),
              readFile(r.folder + "/windows.txt").size());
  return true;
}

void BM_Publish32768(benchmark::State& state) {
  Rig& r = rig();
  for (auto _ : state) {
    if (!flow::publishAutomation(*r.rt)) {
      state.SkipWithError("the publish failed");
      return;
    }
  }
}
BENCHMARK(BM_Publish32768)->Unit(benchmark::kMillisecond);

void BM_TwoTextsIntoMemory(benchmark::State& state) {
  Rig& r = rig();
  for (auto _ : state) {
    const Texts t = writeAnchor(r);
    benchmark::DoNotOptimize(t.snapshot.data());
    benchmark::DoNotOptimize(t.listing.data());
  }
}
BENCHMARK(BM_TwoTextsIntoMemory)->Unit(benchmark::kMillisecond);

constexpr bench::RatioGoal kGoals[] = {
    {.measured = "BM_Publish32768", .anchor = "BM_TwoTextsIntoMemory", .goal = 1.3},
};

// `bytes` written to a temporary file in the folder, closed and renamed
// over `name`, with no sync: what a publish of that text must at least do.
bool replaceFile(const std::string& folder, const char* name, std::string_view bytes) noexcept {
  const std::string path = folder + "/" + name;
  const std::string temp = path + ".bench-tmp";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return close(fd) == 0 && done == bytes.size() && rename(temp.c_str(), path.c_str()) == 0;
}

// Where the time goes, each step alone: the snapshot's build, each text
// written into memory, and both texts written to files by hand (the
// window list, a few lines, left out).
void printBreakdown(const bench::TimingReporter& times) {
  const auto publish = times.nanoseconds("BM_Publish32768");
  const auto anchor = times.nanoseconds("BM_TwoTextsIntoMemory");
  if (!publish || !anchor) return;
  Rig& r = rig();
  const double build = bench::medianNs(21, [&] {
    const snap::AutomationSnapshot s = flow::automationSnapshot(*r.rt, kLabel);
    benchmark::DoNotOptimize(s.widgets.data());
  });
  const snap::AutomationSnapshot s = flow::automationSnapshot(*r.rt, kLabel);
  std::string_view snapshotText, listingText;
  const double snapshot = bench::medianNs(21, [&] {
    snap::TextSink sink(r.snapshotOut);
    (void)snap::writeSnapshotText(s, sink);
    snapshotText = sink.buffered();
    benchmark::DoNotOptimize(snapshotText.data());
  });
  const double listing = bench::medianNs(21, [&] {
    snap::TextSink sink(r.listingOut);
    (void)snap::writeA11yText(s, sink);
    listingText = sink.buffered();
    benchmark::DoNotOptimize(listingText.data());
  });
  bool written = true;
  const double files = bench::medianNs(21, [&] {
    written = replaceFile(r.folder, "snapshot.txt", snapshotText) && written;
    written = replaceFile(r.folder, "accessibility.txt", listingText) && written;
  });
  if (!written) std::printf("(writing the texts to files by hand failed)\n");
  std::printf(
      "of the publish (%.2f ms; the anchor %.2f ms): snapshot build %.2f ms, snapshot text %.2f ms, listing %.2f ms, "
      "both texts to files by hand %.2f ms\n",
      *publish / 1e6, *anchor / 1e6, build / 1e6, snapshot / 1e6, listing / 1e6, files / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  if (!checks()) return 1;
  return bench::runWithRatios(argc, argv, kGoals, printBreakdown);
}
