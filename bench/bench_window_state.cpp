// Saving a dragged window into a window-state file that holds 16 records:
// every frame report reads the file, merges the window and replaces the
// file. The anchor, in the same run, writes the same text through a
// temporary file, fsync and rename by hand. Goal: at most 1.5 times the
// anchor.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "timing_reporter.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/window_state/root.hpp"

namespace {

namespace ws = vorlin::window_state::root;

std::string makeFolder() {
  char path[] = "/tmp/bench-window-state-XXXXXX";
  if (mkdtemp(path) == nullptr) std::abort();
  return path;
}

struct Scratch {
  char read[ws::kReadBufferBytes];
  char text[ws::kTextBufferBytes];
};

// 16 windows in the file, the dragged one among them.
std::string sixteenRecords(Scratch& s) {
  std::string labels[16];
  ws::WindowStateRecord records[16];
  for (int i = 0; i < 16; ++i) {
    labels[i] = "window-" + std::to_string(i);
    records[i].id = static_cast<uint64_t>(i + 1);
    records[i].label = labels[i];
    records[i].title = "Quarterly \"report\"";
    records[i].x = 10.5f * static_cast<float>(i);
    records[i].y = 20.25f * static_cast<float>(i);
  }
  vorlin::ByteWriter w(s.text, sizeof s.text);
  if (!ws::writeStateText(w, records)) std::abort();
  return std::string(w.view());
}

void BM_SaveDraggedWindow(benchmark::State& state) {
  const std::string folder = makeFolder();
  const std::string file = folder + "/window-state.txt";
  static Scratch scratch;
  const std::string initial = sixteenRecords(scratch);
  FILE* f = std::fopen(file.c_str(), "wb");
  std::fwrite(initial.data(), 1, initial.size(), f);
  std::fclose(f);
  ws::WindowStateRecord dragged;
  dragged.id = 8;
  dragged.label = "window-7";
  dragged.title = "Quarterly report";
  float x = 0;
  for (auto _ : state) {
    dragged.x = x += 1.5f;
    if (!ws::saveWindow(folder, file, dragged, scratch.read, scratch.text)) state.SkipWithError("the save failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  (void)std::system(("rm -rf " + folder).c_str());
}
BENCHMARK(BM_SaveDraggedWindow)->Unit(benchmark::kMicrosecond);

// The anchor: the same text written to a temporary file, synced and
// renamed over the file.
void BM_TemporaryFileAnchor(benchmark::State& state) {
  const std::string folder = makeFolder();
  const std::string file = folder + "/window-state.txt";
  const std::string temp = folder + "/window-state.txt.tmp";
  static Scratch scratch;
  const std::string text = sixteenRecords(scratch);
  for (auto _ : state) {
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || fsync(fd) != 0) {
      state.SkipWithError("the write failed");
    }
    close(fd);
    if (rename(temp.c_str(), file.c_str()) != 0) state.SkipWithError("the rename failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  (void)std::system(("rm -rf " + folder).c_str());
}
BENCHMARK(BM_TemporaryFileAnchor)->Unit(benchmark::kMicrosecond);

void printRatios(const vorlin::bench::TimingReporter& r) {
  const auto save = r.nanoseconds("BM_SaveDraggedWindow");
  const auto anchor = r.nanoseconds("BM_TemporaryFileAnchor");
  if (!save || !anchor || *anchor <= 0) return;
  std::printf("saves per second of a dragged window: %.0f, by hand %.0f\n", 1e9 / *save, 1e9 / *anchor);
  vorlin::bench::printRatioLine("BM_SaveDraggedWindow", "BM_TemporaryFileAnchor", *save / *anchor, 1.5);
}

}  // namespace

int main(int argc, char** argv) { return vorlin::bench::runWithTimings(argc, argv, printRatios); }
