// Shows how the framework measures a text: its width through the runtime's
// platform text measurer, the estimate from the built-in faces alone, and
// the per-byte advances the per-thread cache hands to layout.
//
//   vorlin-measure [--font N] [--size S] [--platform none|headless|host] TEXT
//
// Defaults: font 1 (sans regular), size 13, the headless platform. The
// runtime record is initialised over the chosen platform exactly as the
// runner does, so the measurer is the one it installs; "none" measures with
// no measurer. Prints
//
//   width W
//   estimate E
//   advances A0 A1 ...      (one per byte; "advances none" when there are none)
//
// with numbers as the shortest decimals that read back to the same f32. The
// headless and the host platform measure through the same host text layout,
// so they print the same. Bad arguments exit 2.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "host/vorlin_appkit.h"
#include "vorlin/platform/macos/root.hpp"
#include "vorlin/platform/null_platform.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/root/stderr_lock.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/text/measure_cache.hpp"
#include "vorlin/text/metrics.hpp"

using namespace vorlin;
namespace macos = vorlin::platform::macos::root;
using platform::null_platform::NullPlatform;

namespace {

constexpr std::string_view kUsage = "usage: vorlin-measure [--font N] [--size S] [--platform none|headless|host] TEXT";

enum class Which : uint8_t { none, headless, host };

struct Args {
  uint64_t fontId = 1;
  float size = 13;
  Which platform = Which::headless;
  std::string_view text{};
};

[[nodiscard]] bool parseArgs(int argc, char** argv, Args& a) noexcept {
  bool haveText = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--font" && hasValue) {
      const std::string_view v = argv[++i];
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), a.fontId);
      if (ec != std::errc{} || end != v.data() + v.size()) return false;
    } else if (arg == "--size" && hasValue) {
      const std::string_view v = argv[++i];
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), a.size);
      if (ec != std::errc{} || end != v.data() + v.size() || !std::isfinite(a.size)) return false;
    } else if (arg == "--platform" && hasValue) {
      const std::string_view v = argv[++i];
      if (v == "none") {
        a.platform = Which::none;
      } else if (v == "headless") {
        a.platform = Which::headless;
      } else if (v == "host") {
        a.platform = Which::host;
      } else {
        return false;
      }
    } else if (arg == "--") {
      if (i + 2 != argc || haveText) return false;
      a.text = argv[++i];
      haveText = true;
    } else if (!arg.starts_with("--") && !haveText) {
      a.text = arg;
      haveText = true;
    } else {
      return false;
    }
  }
  return haveText;
}

void number(LineBuilder& line, float v) noexcept {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  line.text(ec == std::errc{} ? std::string_view(buf, static_cast<size_t>(end - buf)) : std::string_view("?"));
}

void print(const TextMeasurer* measurer, const Args& a) noexcept {
  Line<64> width;
  width.text("width ");
  number(width, text_metrics::measureTextWidthForFont(measurer, a.fontId, a.text, a.size));
  width.toStdout();
  Line<64> estimate;
  estimate.text("estimate ");
  number(estimate, text_metrics::measureTextWidthForFont(nullptr, a.fontId, a.text, a.size));
  estimate.toStdout();

  // One line however long the text: written in pieces of one advance each.
  const float* advances = text_measure_cache::textRunAdvances(measurer, a.fontId, a.text, a.size);
  if (advances == nullptr || a.text.empty()) {
    Line<32>().text(advances == nullptr ? "advances none" : "advances").toStdout();
    return;
  }
  Line<64> head;
  head.text("advances");
  (void)writeAllFd(1, head.view(), false);
  for (size_t i = 0; i < a.text.size(); ++i) {
    Line<64> piece;
    piece.ch(' ');
    number(piece, advances[i]);
    (void)writeAllFd(1, piece.view(), i + 1 == a.text.size());
  }
}

// The runtime record over `platform`, measured through, then released.
[[nodiscard]] int measureOn(const Platform& platform, const Args& a) noexcept {
  runtime::Runtime* rt = pageAlloc<runtime::Runtime>();
  if (rt == nullptr) {
    Line<64>().text("vorlin-measure: OutOfMemory").toStderr();
    return 1;
  }
  runtime::RuntimeOptions options;
  options.platform = platform;
  runtime::Runtime::initAt(rt, options);
  print(rt->platformTextMeasurerInstalled ? &rt->platformTextMeasurer : nullptr, a);
  runtime::Runtime::deinit(rt);
  pageFree(rt);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  if (!parseArgs(argc, argv, a)) {
    Line<128>().text(kUsage).toStderr();
    return 2;
  }
  switch (a.platform) {
    case Which::none:
      print(nullptr, a);
      return 0;
    case Which::headless: {
      NullPlatform* headless = NullPlatform::create({});
      if (headless == nullptr) {
        Line<64>().text("vorlin-measure: OutOfMemory").toStderr();
        return 1;
      }
      const int status = measureOn(headless->platform(), a);
      NullPlatform::destroy(headless);
      return status;
    }
    case Which::host: {
      constexpr std::string_view name = "vorlin-measure";
      void* host =
          vorlin_appkit_create(name.data(), name.size(), name.data(), name.size(), "1", 1, "", 0, 0, name.data(),
                               name.size(), "dev.vorlin.measure", 18, "", 0, "main", 4, 0, 0, 320, 200, 0, 1, 0, 0, 0);
      if (host == nullptr) {
        Line<64>().text("vorlin-measure: the host could not be created").toStderr();
        return 1;
      }
      auto record = macos::create(host, name, "");
      if (!record) {
        vorlin_appkit_destroy(host);
        Line<64>().text("vorlin-measure: ").text(errorNameText(record.error())).toStderr();
        return 1;
      }
      const int status = measureOn(macos::platform(*record), a);
      macos::MacPlatform::destroy(*record);
      return status;
    }
  }
  return 2;
}
