// wrenly-view expr: one run of markup text as a view would show it. The text
// is split into its literal parts and "{expression}" parts; a bare name
// takes its value from the command line's bindings, any other expression is
// compiled and evaluated with those values in its binding nodes' slots, and
// every value is appended as text. Texts that expressions make come from an
// arena that --arena caps, as a build's do.
#include "wrenly/main/view_expr.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlin/app/builder.hpp"
#include "vorlin/markup/expr.hpp"
#include "vorlin/markup/expr_compile.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/stderr_lock.hpp"
#include "wrenly/main/view_tree.hpp"

namespace wrenly::main::view_expr {

namespace {

using namespace vorlin;
using markup_expr::Value;
using view_entry::refuse;

struct Binding {
  std::string_view name;
  Value value;
};

constexpr size_t kMaxBindings = 64;

// Texts of one run: a single TEXT, or with --each every TEXT as a run of
// its own against the same bindings (one process for many runs).
constexpr size_t kMaxTexts = 4096;

struct ExprArguments {
  FixedVector<std::string_view, kMaxTexts> texts;
  bool each = false;
  std::optional<uint64_t> arenaBytes;
  FixedVector<Binding, kMaxBindings> bindings;
};

const Binding* findBinding(const ExprArguments& a, std::string_view name) noexcept {
  for (const Binding& b : a.bindings) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

// The value of `--<kind> N=V`, or nothing when V does not read as the kind.
std::optional<Value> bindingValue(std::string_view kind, std::string_view v) noexcept {
  const char* end = v.data() + v.size();
  if (kind == "--str") return Value::ofString(v);
  if (kind == "--bool") {
    if (v == "true" || v == "false") return Value::ofBool(v == "true");
    return std::nullopt;
  }
  if (kind == "--int") {
    int64_t i = 0;
    const auto r = std::from_chars(v.data(), end, i);
    if (v.empty() || r.ec != std::errc() || r.ptr != end) return std::nullopt;
    return Value::ofInt(i);
  }
  // A float may be nan or inf, as a model's may.
  float f = 0;
  const auto r = std::from_chars(v.data(), end, f);
  if (v.empty() || r.ec != std::errc() || r.ptr != end) return std::nullopt;
  return Value::ofFloat(f);
}

int parseArguments(std::span<char* const> args, ExprArguments& a) noexcept {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const bool more = i + 1 < args.size();
    if (arg == "--int" || arg == "--float" || arg == "--str" || arg == "--bool") {
      if (!more) return refuse("a binding takes NAME=VALUE after ", arg);
      const std::string_view binding = args[++i];
      const size_t eq = binding.find('=');
      const std::string_view name = binding.substr(0, eq);
      if (eq == std::string_view::npos || !markup_expr::isBareName(name)) {
        return refuse("a binding takes NAME=VALUE with a name such as count or row.term: ", binding);
      }
      const std::optional<Value> value = bindingValue(arg, binding.substr(eq + 1));
      if (!value) return refuse("the value does not read as the binding's type: ", binding);
      if (findBinding(a, name) != nullptr) return refuse("a binding given twice: ", name);
      if (!a.bindings.push(Binding{name, *value})) return refuse("at most 64 bindings", "");
    } else if (arg == "--arena") {
      uint64_t bytes = 0;
      const std::string_view v = more ? std::string_view(args[i + 1]) : std::string_view{};
      const auto r = std::from_chars(v.data(), v.data() + v.size(), bytes);
      if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size()) {
        return refuse("--arena takes a number of bytes", "");
      }
      a.arenaBytes = bytes;
      ++i;
    } else if (arg == "--each") {
      a.each = true;
    } else if (arg.starts_with("--") || (!a.texts.empty() && !a.each)) {
      return refuse("unknown option for expr: ", arg);
    } else if (!a.texts.push(arg)) {
      return refuse("at most 4096 texts", "");
    }
  }
  if (a.texts.empty()) return refuse("expr needs the TEXT", "");
  if (!a.each && a.texts.size() > 1) return refuse("unknown option for expr: ", a.texts[1]);
  return 0;
}

int printed(std::string_view head, std::string_view text) noexcept {
  std::string line(head);
  line += text;
  (void)writeAllFd(STDOUT_FILENO, line, true);
  return 1;
}

int compileFailed(size_t offset, std::string_view message) noexcept {
  return printed("compile error at byte " + std::to_string(offset) + ": ", message);
}

int outOfMemory() noexcept { return printed("error ", errorNameText(ErrorName::OutOfMemory)); }

void* arenaAllocate(void* arena, size_t bytes, size_t align) noexcept {
  return static_cast<ui::Arena*>(arena)->allocate(bytes, align);
}

// One expression part: the binding of a bare name, or a compiled program.
struct Step {
  const Binding* bare = nullptr;
  markup_expr::ExprProgram program;
};

}  // namespace

namespace {

// One text's run: its line printed, and 0, 1 or 2 as the command answers.
int runText(const ExprArguments& a, std::string_view source) noexcept {
  const auto form = markup_expr::splitValueForm(source);
  if (!form) return compileFailed(form.error().offset, form.error().message);

  // Everything is compiled and every binding found before anything runs.
  std::vector<Step> steps;
  for (const markup_expr::ValuePart& part : form->parts) {
    if (!part.expression) continue;
    Step& step = steps.emplace_back();
    if (markup_expr::isBareName(part.text)) {
      step.bare = findBinding(a, part.text);
      if (step.bare == nullptr) return refuse("no value given for the binding ", part.text);
      continue;
    }
    auto program = markup_expr::compileExpr(part.text);
    if (!program) return compileFailed(part.offset + program.error().offset, program.error().message);
    step.program = *program;
    for (size_t i = 0; i < step.program.count; ++i) {
      const markup_expr::ExprNode& node = step.program.nodes[i];
      if (node.kind == markup_expr::ExprNodeKind::binding && findBinding(a, node.string) == nullptr) {
        return refuse("no value given for the binding ", node.string);
      }
    }
  }

  ui::Arena arena;
  if (a.arenaBytes) arena.limitBytes(*a.arenaBytes);
  const markup_expr::ExprAllocator allocator{&arena, &arenaAllocate};
  markup_expr::ExprTextBuffer text;
  size_t next = 0;
  for (const markup_expr::ValuePart& part : form->parts) {
    if (!part.expression) {
      if (!text.append(allocator, part.text)) return outOfMemory();
      continue;
    }
    const Step& step = steps[next++];
    Value value;
    if (step.bare != nullptr) {
      value = step.bare->value;
    } else {
      Value slots[markup_expr::kExprMaxNodes];
      for (size_t i = 0; i < step.program.count; ++i) {
        const markup_expr::ExprNode& node = step.program.nodes[i];
        if (node.kind == markup_expr::ExprNodeKind::binding) slots[i] = findBinding(a, node.string)->value;
      }
      const markup_expr::ExprResult r = markup_expr::eval(step.program, slots, allocator);
      if (r.isMessage) return printed("message: ", r.message);
      if (!r.ok()) return printed("error ", errorNameText(r.error));
      value = r.value;
    }
    if (!markup_expr::appendValue(text, allocator, value)) return outOfMemory();
  }
  (void)writeAllFd(STDOUT_FILENO, text.view(), true);
  return 0;
}

}  // namespace

int exprCommand(std::span<char* const> args) noexcept {
  ExprArguments a;
  if (const int exit = parseArguments(args, a); exit != 0) return exit;
  int worst = 0;
  for (const std::string_view text : a.texts) {
    const int exit = runText(a, text);
    // A refusal (a binding not given) ends the command: nothing after it runs.
    if (exit == 2) return exit;
    worst = std::max(worst, exit);
  }
  return worst;
}

}  // namespace wrenly::main::view_expr
