// wrenly-markup: compiles one markup source of the app into a C++ header
// that builds its element tree through the view builder. A fault in the
// source stops the build with "FILE:LINE:COLUMN: message".
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "vorlin/root/files.hpp"
#include "wrenly/markup/compiler.hpp"

namespace {

// 4 << 20 is 4,194,304 bytes. A file of exactly that size is accepted and one byte more is
// refused; the read error in main spells the limit out as 4 MiB, so change both together.
constexpr size_t kMaxSourceBytes = size_t{4} << 20;

void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: wrenly-markup SOURCE.markup OUTPUT.hpp --namespace NS --struct NAME\n"
               "  compiles SOURCE into OUTPUT: a struct NAME in namespace NS whose\n"
               "  `template <class Model> static ElementNode<Msg> build(Ui&, const Model&)`\n"
               "  builds the markup's tree; Msg, MsgTag and textInputMsg are found in NS.\n"
               "  A fault prints SOURCE:LINE:COLUMN: message and exits 1.\n");
}

// Appends to out without clearing it, and on failure may leave part of the file there, so callers
// use out only after true. main reads both the source and the previous output through it, so the
// size limit covers both.
bool readSource(const char* path, std::string& out) {
  auto fd = vorlin::root::openRegularFile(path, O_RDONLY, 0);
  if (!fd) return false;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(*fd, buf, sizeof buf);
    if (n < 0) {
      ::close(*fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    // Checked after each append, so out passes the limit by at most one 65,536-byte buffer before
    // the read is given up.
    if (out.size() > kMaxSourceBytes) {
      ::close(*fd);
      return false;
    }
  }
  ::close(*fd);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    usage(stdout);
    return 0;
  }
  const char* input = nullptr;
  const char* output = nullptr;
  wrenly::markup::CompileOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if ((a == "--namespace" || a == "--struct") && i + 1 < argc) {
      (a == "--namespace" ? options.nameSpace : options.structName) = argv[++i];
    } else if (input == nullptr) {
      input = argv[i];
    } else if (output == nullptr) {
      output = argv[i];
    } else {
      usage(stderr);
      // Status 2 marks a bad command line; read, compile and write failures return 1.
      return 2;
    }
  }
  // An empty name given on the command line counts as a missing one.
  if (input == nullptr || output == nullptr || options.nameSpace.empty() || options.structName.empty()) {
    usage(stderr);
    return 2;
  }
  std::string source;
  if (!readSource(input, source)) {
    std::fprintf(stderr, "%s: cannot read the source (a regular file of at most 4 MiB)\n", input);
    return 1;
  }
  const std::string_view path = input;
  // For "ui/home.markup" the compiler gets "home.markup", while fault messages print the path as
  // it was given.
  const size_t slash = path.rfind('/');
  options.fileName = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto generated = wrenly::markup::compileMarkup(source, options);
  if (!generated) {
    const auto at = wrenly::markup::lineColumnOf(source, generated.error().offset);
    std::fprintf(stderr, "%s:%zu:%zu: %s\n", input, at.line, at.column, generated.error().message.c_str());
    return 1;
  }
  // The same source gives the same bytes; an unchanged output is left alone
  // so that nothing that includes it is rebuilt.
  std::string previous;
  // A missing, unreadable or oversized previous output counts as changed and is written anew.
  if (readSource(output, previous) && previous == *generated) return 0;
  // The partial file sits beside the output, so the rename stays within one directory and replaces
  // the old header in one step; a failed write leaves that header as it was.
  const std::string partial = std::string(output) + ".partial";
  if (const auto w = vorlin::root::writeFile(partial, *generated, {});
      !w || std::rename(partial.c_str(), output) != 0) {
    std::fprintf(stderr, "wrenly-markup: cannot write %s\n", output);
    return 1;
  }
  return 0;
}
