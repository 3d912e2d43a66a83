// wrenly-view: looks at what the dictation app would show without running
// it. Each subcommand is one row of the table below, with its own option
// parser; nothing starts a host, a window or a request.

#include <cstdio>
#include <span>
#include <string_view>

#include "vorlin/root/command_batch.hpp"
#include "vorlin/root/line.hpp"
#include "wrenly/main/token_listing.hpp"
#include "wrenly/main/tokens.hpp"
#include "wrenly/main/view_expr.hpp"
#include "wrenly/main/view_tree.hpp"

namespace {

using namespace vorlin;

// The exit status of a refusal. exprCommand in view_expr.cpp compares a run's result with a
// literal 2 to stop at the first refusal, so another value here would let its later texts run on.
constexpr int kExitUsage = 2;

// One entry per printed line, each passing through the Line<160> in printUsage. Nothing ties this
// text to kCommands or the option parsers, so a changed option or limit has to be changed here by
// hand too.
constexpr std::string_view kUsage[] = {
    "usage: wrenly-view <command> [options]",
    "  tokens [--dark] [--contrast] [--reduce-motion] [--all]",
    "      the app's design tokens for an appearance (default light): the 28 palette",
    "      colours as \"<id> #RRGGBBAA\", then \"radii ...\", \"fonts ...\" and \"sizes ...\";",
    "      --all prints every token field as name=value instead",
    "  tree FILE.json [--dark] [--contrast] [--size W H] [--arena BYTES] [--open-menu ID]",
    "       [--png OUT] [--widget-json OUT] [--intent ID press|toggle|select|value[=V]]...",
    "       [--edit ID[=TEXT]]...",
    "      builds the element in FILE (at most 1 MiB) as the app's views would, finalises it",
    "      with the app's tokens and lays it out at W x H (default 620 x 520); prints a line",
    "      per node in pre-order, \"<index> <depth> <kind> <id> <x> <y> <w> <h> \"<text>\"",
    "      \"<label>\"\", then \"handler <id> <kind> <payload kind> <case>\" per handler entry,",
    "      \"menu <owner> <surface> <item ids>\" for an open context menu (--open-menu) and",
    "      \"msg <case> [text=\"..\"] [value=V] [link=\"..\"]\" or \"msg none\" per intent or edit;",
    "      --png renders the tree; --widget-json writes the finalised tree as the widget",
    "      JSON that vorlin-canvas view installs; a build out of memory prints",
    "      \"error OutOfMemory\"",
    "  main MODEL.json [--size W H] [--dark] [--contrast] [--png OUT] [--widget-json OUT]",
    "       [--arena BYTES]",
    "       [--open-menu ID] [--intent ID press|toggle|select|value[=V]]... [--edit ID[=TEXT]]...",
    "      the main window the app builds for the model in MODEL (at most 1 MiB): one JSON",
    "      object of the model's fields by name, each optional (an unknown name is refused",
    "      with the names taken); texts cut to their field's size between characters, a",
    "      list longer than the model holds refused; --dark and --contrast add to the",
    "      model's dark and increase_contrast; listed, answered and drawn as for tree",
    "  pill MODEL.json [--png OUT] [--widget-json OUT] [--arena BYTES]",
    "      the voice pill the app builds for a model as main reads it (at most 64 KiB),",
    "      listed as for tree at the pill window's 264 x 46; --png draws it on a clear ground",
    "  expr TEXT [--int N=V] [--float N=V] [--str N=V] [--bool N=V]... [--arena BYTES]",
    "      TEXT as markup text: literal parts as written, each {expression} evaluated with",
    "      the bindings given (every name it reads needs one) and appended as text; prints",
    "      the text, or \"message: <text>\" when an expression fails, \"compile error at",
    "      byte N: <text>\" when one does not compile, \"error OutOfMemory\" past the arena",
    "  expr --each TEXT... [bindings as above]",
    "      every TEXT as a run of its own with the same bindings, a line each; exits 1 when",
    "      any run did, 2 at the first binding not given",
    "  batch",
    "      reads commands from standard input, a line each with its words split by tabs,",
    "      and runs each as the program would: per command \"batch <exit> <out bytes>",
    "      <err bytes>\" and a line feed, then its standard output and standard error",
    "  --help  this text",
};

// Standard output serves a --help that was asked for; a refusal sends the same text to standard
// error, which keeps it out of the listings.
void printUsage(bool toStderr) noexcept {
  for (const std::string_view line : kUsage) {
    Line<160> l;
    l.text(line);
    if (toStderr) {
      l.toStderr();
    } else {
      l.toStdout();
    }
  }
}

using wrenly::main::view_entry::refuse;

// Has the shape of a LineSink callback. The first parameter is the sink's context, unused here,
// which is why tokensCommand passes nullptr for it.
void toStdout(void*, std::string_view line) noexcept { Line<256>().text(line).toStdout(); }

// Takes the words after "tokens" in any order, and a repeated flag changes nothing. All of them
// are read before a token is listed, so "--dark --foo" is refused with no partial listing on
// standard output.
int tokensCommand(std::span<char* const> args) noexcept {
  runtime::ui_app::Appearance appearance;
  bool all = false;
  for (const char* arg : args) {
    const std::string_view a = arg;
    if (a == "--dark") {
      // appearanceTokens reads only bit 0 of each flag, so 1 is enough to switch it on.
      appearance.dark = 1;
    } else if (a == "--contrast") {
      appearance.increaseContrast = 1;
    } else if (a == "--reduce-motion") {
      appearance.reduceMotion = 1;
    } else if (a == "--all") {
      all = true;
    } else {
      return refuse("unknown option for tokens: ", a);
    }
  }
  tokens::DesignTokens t;
  wrenly::main::appearanceTokens(t, appearance);
  const wrenly::main::LineSink sink{nullptr, &toStdout};
  if (all) {
    wrenly::main::listTokenFields(t, sink);
  } else {
    wrenly::main::listTokenSummary(t, sink);
  }
  return 0;
}

// A table row: run gets the words after the name and returns the exit status. The pointer type is
// noexcept, so a handler that isn't declared so will not convert to it.
struct Command {
  std::string_view name;
  int (*run)(std::span<char* const> args) noexcept;
};

// "batch" has no row, because main picks it out before the lookup. A name must match in full and
// the first match wins, so names have to differ.
constexpr Command kCommands[] = {
    {"tokens", &tokensCommand},
    {"tree", &wrenly::main::view_tree::treeCommand},
    {"main", &wrenly::main::view_windows::mainCommand},
    {"pill", &wrenly::main::view_windows::pillCommand},
    {"expr", &wrenly::main::view_expr::exprCommand},
};

// Declared ahead because the lambda in batchCommand calls it, while its definition follows below.
int runCommand(std::span<char* const> args) noexcept;

// Many runs in one process (vorlin/root/command_batch.hpp).
int batchCommand(std::span<char* const> args) noexcept {
  if (!args.empty()) return refuse("batch takes its commands on standard input: ", args[0]);
  auto command = [](std::span<char*> words) noexcept {
    // runCommand reads args[0] unchecked, so a command without words must be stopped here.
    if (words.empty()) return refuse("a command is needed", "");
    // Without this test a nested batch would still be refused, but by runCommand as an unknown
    // command.
    if (std::string_view(words[0]) == "batch") return refuse("a batch cannot run a batch", "");
    return runCommand(words);
  };
  return runCommandBatch("wrenly-view", command);
}

// Needs at least one word, which both callers check first. For "tokens --dark", name is "tokens"
// and tokensCommand receives only "--dark".
int runCommand(std::span<char* const> args) noexcept {
  const std::string_view name = args[0];
  // Help is recognised only as the first word; "tokens --help" reaches tokensCommand, which
  // refuses it as an unknown option.
  if (name == "--help" || name == "-h") {
    printUsage(false);
    return 0;
  }
  for (const Command& c : kCommands) {
    if (c.name == name) return c.run(args.subspan(1));
  }
  return refuse("unknown command: ", name);
}

}  // namespace

// Sits outside the unnamed namespace because other files call it too. The two texts are joined as
// they are, so what has to bring its own ": " before an argument. Returning the status lets a
// caller refuse and leave in one statement.
int wrenly::main::view_entry::refuse(std::string_view what, std::string_view arg) noexcept {
  Line<256>().text("wrenly-view: ").text(what).text(arg).toStderr();
  printUsage(true);
  return kExitUsage;
}

int main(int argc, char** argv) {
  // Skips the program name. With an argc of 0 the subtraction would give -1, a huge size_t after
  // the cast, so the length is then set to 0.
  const std::span<char* const> args(argv + 1, argc > 1 ? static_cast<size_t>(argc - 1) : 0);
  if (args.empty()) return refuse("a command is needed", "");
  if (std::string_view(args[0]) == "batch") return batchCommand(args.subspan(1));
  return runCommand(args);
}
