// Throughput of the JSON string writer, with RapidJSON's Writer writing the
// same strings into a reused buffer as the anchor and one copy of the same
// bytes as the memory-speed floor; and of wyhash, with zlib's crc32 over the
// same bytes as its anchor. Goal: each case at most its anchor's time at
// the same size (the memcpy floor is shown, not a goal).
//
// Before any benchmark runs, both JSON writers' output for every text must read
// back (through RapidJSON's reader) to the input bytes. Plain and UTF-8 text
// must come out byte-identical: neither writer escapes '/', 0x7F or the bytes
// of multi-byte UTF-8. Text with control bytes legitimately differs in the
// spelling of escapes only, which is checked too: RapidJSON writes \b, \f and
// upper-case hex (\u001F), ours \u0008, \u000c and lower-case hex (\u001f).
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "timing_reporter.hpp"
#include "vorlin/root/json.hpp"
#include "vorlin/root/wyhash.hpp"

namespace {

enum class Text { plain, escapes, utf8 };

// Every text is `n` bytes long and stays whole UTF-8.
std::string makeText(size_t n, Text kind) {
  std::mt19937 rng(3);
  std::string s;
  s.reserve(n + 8);
  switch (kind) {
    case Text::plain: {
      static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ 0123456789 .,:;-/";
      while (s.size() < n) s += kAlphabet[rng() % kAlphabet.size()];
      break;
    }
    case Text::escapes: {
      // About one byte in eight needs escaping: quotes, backslashes, the short
      // escapes and every other byte below 0x20.
      static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz ";
      while (s.size() < n) {
        if (rng() % 8 == 0) {
          const unsigned pick = rng() % 36;
          s += pick < 32 ? static_cast<char>(pick) : "\"\\\"\\"[pick - 32];
        } else {
          s += kLetters[rng() % kLetters.size()];
        }
      }
      break;
    }
    case Text::utf8: {
      static constexpr std::string_view kWords[] = {"Grüße ", "naïve ",   "日本語の文章 ", "😀🎙️ ", "Ελληνικά ",
                                                    "plain ", "Ünïcödé ", "Привет ",       "dictation "};
      while (s.size() < n) s += kWords[rng() % std::size(kWords)];
      // Cut back to n, then to the start of the character there.
      s.resize(n);
      while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
      if (!s.empty() && static_cast<unsigned char>(s.back()) >= 0xC0) s.pop_back();
      while (s.size() < n) s += ' ';
      break;
    }
  }
  s.resize(n);
  return s;
}

const char* textName(Text kind) {
  switch (kind) {
    case Text::plain:
      return "plain";
    case Text::escapes:
      return "escapes";
    case Text::utf8:
      return "utf8";
  }
  return "?";
}

std::string_view ourJson(std::vector<char>& out, std::string_view text) {
  vorlin::ByteWriter w(out.data(), out.size());
  if (!vorlin::root::writeJsonString(w, text)) return {};
  return w.view();
}

std::string_view rapidJson(rapidjson::StringBuffer& buf, std::string_view text) {
  buf.Clear();
  rapidjson::Writer<rapidjson::StringBuffer> writer(buf);
  if (!writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()))) return {};
  return {buf.GetString(), buf.GetSize()};
}

// The string that RapidJSON's reader finds in `json`, or nothing when it does
// not parse as one string.
std::optional<std::string> readBack(std::string_view json) {
  rapidjson::Document doc;
  doc.Parse(json.data(), json.size());
  if (doc.HasParseError() || !doc.IsString()) return std::nullopt;
  return std::string(doc.GetString(), doc.GetStringLength());
}

// RapidJSON's output respelled the way ours escapes: \b and \f as \u0008
// and \u000c, the hex digits of \u escapes in lower case.
std::string inOurSpelling(std::string_view json) {
  std::string s;
  for (size_t i = 0; i < json.size(); ++i) {
    if (json[i] != '\\' || i + 1 == json.size()) {
      s += json[i];
      continue;
    }
    const char e = json[++i];
    if (e == 'b') {
      s += "\\u0008";
    } else if (e == 'f') {
      s += "\\u000c";
    } else if (e == 'u' && i + 4 < json.size()) {
      s += "\\u";
      for (size_t k = 1; k <= 4; ++k) s += static_cast<char>(std::tolower(static_cast<unsigned char>(json[i + k])));
      i += 4;
    } else {
      s += '\\';
      s += e;
    }
  }
  return s;
}

// Answers whether both writers agree on every text, saying what differs:
// both outputs read back to the input, and they are the same bytes once
// RapidJSON's escapes are spelled our way (plain and UTF-8 text need no
// respelling at all).
bool writersAgree() {
  bool ok = true;
  for (const Text kind : {Text::plain, Text::escapes, Text::utf8}) {
    for (const size_t n : {size_t{64}, size_t{4096}}) {
      const std::string text = makeText(n, kind);
      std::vector<char> out(text.size() * 6 + 2);
      rapidjson::StringBuffer buf;
      const std::string ours(ourJson(out, text));
      const std::string theirs(rapidJson(buf, text));
      const char* name = textName(kind);
      const auto oursBack = readBack(ours);
      if (!oursBack || *oursBack != text) {
        std::fprintf(stderr, "json check %s/%zu: our output does not read back to the input\n", name, n);
        ok = false;
      }
      const auto theirsBack = readBack(theirs);
      if (!theirsBack || *theirsBack != text) {
        std::fprintf(stderr, "json check %s/%zu: RapidJSON's output does not read back to the input\n", name, n);
        ok = false;
      }
      if (kind != Text::escapes && ours != theirs) {
        std::fprintf(stderr, "json check %s/%zu: the outputs differ where both escape alike\n", name, n);
        ok = false;
      }
      if (ours != inOurSpelling(theirs)) {
        std::fprintf(stderr, "json check %s/%zu: the outputs differ in more than the spelling of escapes\n", name, n);
        ok = false;
      }
    }
  }
  return ok;
}

void BM_JsonString(benchmark::State& state, Text kind) {
  const std::string text = makeText(static_cast<size_t>(state.range(0)), kind);
  std::vector<char> out(text.size() * 6 + 2);
  for (auto _ : state) {
    vorlin::ByteWriter w(out.data(), out.size());
    benchmark::DoNotOptimize(vorlin::root::writeJsonString(w, text));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_RapidJsonWriterAnchor(benchmark::State& state, Text kind) {
  const std::string text = makeText(static_cast<size_t>(state.range(0)), kind);
  rapidjson::StringBuffer buf;
  buf.Reserve(text.size() * 6 + 2);
  rapidjson::Writer<rapidjson::StringBuffer> writer(buf);
  for (auto _ : state) {
    buf.Clear();
    writer.Reset(buf);
    benchmark::DoNotOptimize(writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size())));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// No string writer can beat copying its input once into the output.
void BM_MemcpyFloor(benchmark::State& state) {
  const std::string text = makeText(static_cast<size_t>(state.range(0)), Text::plain);
  std::vector<char> out(text.size() + 2);
  for (auto _ : state) {
    std::memcpy(out.data(), text.data(), text.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_Wyhash(benchmark::State& state) {
  const std::string text = makeText(static_cast<size_t>(state.range(0)), Text::plain);
  for (auto _ : state) benchmark::DoNotOptimize(vorlin::wyhash(text, 0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_WyhashStreaming512(benchmark::State& state) {
  const std::string text = makeText(static_cast<size_t>(state.range(0)), Text::plain);
  for (auto _ : state) {
    vorlin::Wyhash h(0);
    for (size_t i = 0; i < text.size(); i += 512) h.update(std::string_view(text).substr(i, 512));
    benchmark::DoNotOptimize(h.final());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_Crc32HashAnchor(benchmark::State& state) {
  const std::string text = makeText(static_cast<size_t>(state.range(0)), Text::plain);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

}  // namespace

BENCHMARK_CAPTURE(BM_JsonString, plain, Text::plain)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_RapidJsonWriterAnchor, plain, Text::plain)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_JsonString, escapes, Text::escapes)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_RapidJsonWriterAnchor, escapes, Text::escapes)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_JsonString, utf8, Text::utf8)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_RapidJsonWriterAnchor, utf8, Text::utf8)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_MemcpyFloor)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Wyhash)->Arg(16)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_WyhashStreaming512)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Crc32HashAnchor)->Arg(16)->Arg(64)->Arg(4096)->Arg(1 << 20);

namespace {

// Every writer and hash case against its anchor at the same size.
void printRootRatios(const vorlin::bench::TimingReporter& t) {
  std::vector<std::string> names;
  for (const char* text : {"plain", "escapes", "utf8"}) {
    for (const char* size : {"64", "4096", "1048576"}) {
      names.push_back(std::string("BM_JsonString/") + text + "/" + size);
      names.push_back(std::string("BM_RapidJsonWriterAnchor/") + text + "/" + size);
    }
  }
  for (const char* size : {"16", "64", "4096", "1048576"}) {
    names.push_back(std::string("BM_Wyhash/") + size);
    names.push_back(std::string("BM_Crc32HashAnchor/") + size);
  }
  for (const char* size : {"4096", "1048576"}) {
    names.push_back(std::string("BM_WyhashStreaming512/") + size);
    names.push_back(std::string("BM_Crc32HashAnchor/") + size);
  }
  std::vector<vorlin::bench::RatioGoal> pairs;
  for (size_t i = 0; i + 1 < names.size(); i += 2) {
    pairs.push_back({.measured = names[i].c_str(), .anchor = names[i + 1].c_str(), .goal = 1, .goalDigits = 0});
  }
  vorlin::bench::printRatios(t, pairs);
}

}  // namespace

int main(int argc, char** argv) {
  if (!writersAgree()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, printRootRatios);
}
