#include "wrenly/markup/compiler.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "vorlin/markup/expr_compile.hpp"
#include "vorlin/widget/tokens_fields.hpp"

namespace wrenly::markup {

namespace {

namespace mx = vorlin::markup_expr;

constexpr MessageCase kCases[] = {
    {"toggle_session", CasePayload::none},
    {"show_settings", CasePayload::none},
    {"show_diagnostics", CasePayload::none},
    {"show_onboarding", CasePayload::none},
    {"step_next", CasePayload::none},
    {"step_back", CasePayload::none},
    {"finish_onboarding", CasePayload::none},
    {"choose_hotkey", CasePayload::index},
    {"start_key_capture", CasePayload::none},
    {"cancel_key_capture", CasePayload::none},
    {"accept_key_capture", CasePayload::none},
    {"toggle_cleanup", CasePayload::none},
    {"toggle_restore_clipboard", CasePayload::none},
    {"toggle_launch_at_login", CasePayload::none},
    {"toggle_keep_audio", CasePayload::none},
    {"toggle_keep_history", CasePayload::none},
    {"lengthen_recording", CasePayload::none},
    {"shorten_recording", CasePayload::none},
    {"edit_language", CasePayload::edit},
    {"apply_text_settings", CasePayload::none},
    {"refresh_account", CasePayload::none},
    {"show_vocabulary", CasePayload::none},
    {"edit_term", CasePayload::edit},
    {"edit_sounds_like", CasePayload::edit},
    {"add_term", CasePayload::none},
    {"remove_term", CasePayload::index},
    {"edit_trigger", CasePayload::edit},
    {"edit_expansion", CasePayload::edit},
    {"add_snippet", CasePayload::none},
    {"remove_snippet", CasePayload::index},
    {"pin_last_app", CasePayload::none},
    {"cycle_profile_style", CasePayload::index},
    {"remove_profile", CasePayload::index},
    {"request_accessibility", CasePayload::none},
    {"request_microphone", CasePayload::none},
    {"refresh_permissions", CasePayload::none},
    {"retry_hotkey", CasePayload::none},
    {"clear_transcript", CasePayload::none},
};

// What an element makes and holds.
enum class Content : uint8_t { elements, text, paragraph, series, none };
struct ElementInfo {
  std::string_view name;
  std::string_view kind;  // the WidgetKind enumerator; empty for a run-level element
  Content content;
};
constexpr ElementInfo kElements[] = {
    {"column", "column", Content::elements},
    {"row", "row", Content::elements},
    {"scroll", "scroll", Content::elements},
    {"panel", "panel", Content::elements},
    {"card", "card", Content::elements},
    {"text", "text", Content::paragraph},
    {"span", "", Content::text},
    {"button", "button", Content::text},
    {"icon", "icon", Content::none},
    {"separator", "separator", Content::none},
    {"spacer", "spacer", Content::none},
    {"text-field", "text_field", Content::none},
    {"switch", "switch_", Content::text},
    {"spinner", "spinner", Content::none},
    {"progress", "progress", Content::none},
    {"chart", "chart", Content::series},
    {"series", "", Content::none},
};

enum class AttrType : uint8_t {
  number,        // an option of 32-bit float
  word,          // an enumerated word
  colour,        // a colour token of the style tokens
  flag,          // a bool option
  optionalFlag,  // the optional bool `wrap`
  text,          // a text option (label, icon name)
  placeholder,   // literal text only
  fieldText,     // a text field's text: the model's own
  fraction,      // progress value
  chartBound,    // y-min, y-max
  seriesKind,
  seriesValues,
  seriesColour,
  spanMono,
  spanWeight,
  message,
  input,
};
struct Word {
  std::string_view word;
  int value;
};
struct AttrRule {
  std::string_view name;
  std::string_view elements;  // names separated by spaces; "*" every element that makes a node
  AttrType type;
  std::string_view field;  // the option written
  std::vector<Word> words;
};

const std::vector<AttrRule>& rules() {
  static const std::vector<AttrRule> kRules = {
      {"gap", "column row", AttrType::number, "gap", {}},
      {"padding", "column row panel card", AttrType::number, "padding", {}},
      {"width", "*", AttrType::number, "width", {}},
      {"height", "*", AttrType::number, "height", {}},
      {"min-width", "*", AttrType::number, "minWidth", {}},
      {"grow", "*", AttrType::number, "grow", {}},
      {"main", "row column", AttrType::word, "main", {{"end", 2}}},
      {"cross", "row column", AttrType::word, "cross", {{"center", 2}, {"start", 1}}},
      {"background", "column row", AttrType::colour, "styleTokens.background", {}},
      {"radius", "row", AttrType::word, "styleTokens.radius", {{"sm", 0}}},
      {"foreground", "text icon spinner", AttrType::colour, "styleTokens.foreground", {}},
      {"size", "text", AttrType::word, "size", {{"sm", 1}, {"lg", 2}, {"heading", 4}}},
      {"size", "button text-field spinner", AttrType::word, "size", {{"sm", 1}}},
      {"variant", "button", AttrType::word, "variant", {{"ghost", 4}, {"primary", 1}}},
      {"wrap", "text", AttrType::optionalFlag, "wrap", {}},
      {"overflow", "text", AttrType::word, "overflow", {{"ellipsis", 0}}},
      {"selected", "button", AttrType::flag, "selected", {}},
      {"disabled", "button", AttrType::flag, "disabled", {}},
      {"checked", "switch", AttrType::flag, "checked", {}},
      {"label", "button panel text-field progress chart", AttrType::text, "label", {}},
      {"placeholder", "text-field", AttrType::placeholder, "placeholder", {}},
      {"text", "text-field", AttrType::fieldText, "text", {}},
      {"name", "icon", AttrType::text, "icon", {}},
      {"value", "progress", AttrType::fraction, "value", {}},
      {"y-min", "chart", AttrType::chartBound, "chartYMin", {}},
      {"y-max", "chart", AttrType::chartBound, "chartYMax", {}},
      {"kind", "series", AttrType::seriesKind, "", {{"line", 0}, {"bar", 1}, {"band", 2}}},
      {"values", "series", AttrType::seriesValues, "", {}},
      {"color", "series", AttrType::seriesColour, "", {}},
      {"mono", "span", AttrType::spanMono, "mono", {}},
      {"weight", "span", AttrType::spanWeight, "weight", {{"bold", 2}}},
      {"on-press", "button panel", AttrType::message, "onPress", {}},
      {"on-input", "text-field", AttrType::input, "onInput", {}},
      {"on-submit", "text-field", AttrType::message, "onSubmit", {}},
      {"on-toggle", "switch", AttrType::message, "onToggle", {}},
  };
  return kRules;
}

bool listed(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const size_t sp = list.find(' ');
    if (list.substr(0, sp) == name) return true;
    if (sp == std::string_view::npos) break;
    list.remove_prefix(sp + 1);
  }
  return false;
}

const ElementInfo* elementInfo(std::string_view name) {
  for (const ElementInfo& e : kElements) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

bool isControl(std::string_view name) {
  return name == "if" || name == "else" || name == "for" || name == "use" || name == "template";
}

bool isIdentifier(std::string_view s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string floatLiteral(float f) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, f);
  std::string s(buf, r.ptr);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s + "f";
}

std::string intLiteral(int64_t v) {
  if (v == INT64_MIN) return "(-9223372036854775807LL - 1)";
  return std::to_string(v) + "LL";
}

struct Fault {
  size_t offset;
  std::string message;
};

// The names a piece of markup sees: loop variables and template arguments.
struct Scope {
  std::vector<std::string_view> loopVariables;
  std::vector<std::string_view> arguments;
};

// A read of a bare name: C++ of a model or item member, or of a template
// argument (already a Value).
struct Read {
  std::string code;
  bool isValue = false;
};

class Compiler {
 public:
  Compiler(std::string_view source, const CompileOptions& options) : src_(source), opt_(options) {}

  std::string run() {
    auto doc = parseDocument(src_);
    if (!doc) throw Fault{doc.error().offset, doc.error().message};
    const Node* root = nullptr;
    for (const Node& n : doc->elements) {
      if (n.name == "template") {
        if (root != nullptr) throw Fault{n.offset, "templates come before the root element"};
        defineTemplate(n);
      } else {
        if (root != nullptr)
          throw Fault{n.offset, "a source has one root element; <" + std::string(n.name) + "> is a second"};
        root = &n;
      }
    }
    if (root == nullptr) throw Fault{src_.size(), "the source has no root element"};
    for (const auto& [templateName, definition] : templates_) {
      std::vector<std::string_view> stack{templateName};
      checkCycles(definition.first->children[0], stack);
    }
    if (isControl(root->name))
      throw Fault{root->offset, "the root is an element, not <" + std::string(root->name) + ">"};

    std::string body;
    Scope scope;
    body += "  template <class Model>\n";
    body += "  static vorlin::ui::ElementNode<Msg> build(vorlin::ui::Ui& ui, const Model& model) {\n";
    body += "    (void)model;\n";
    element(*root, scope, "", body, 2);
    body += "  }\n";

    // Templates are generated once each, when used (a template no source
    // uses makes no code).
    std::string templates;
    std::set<std::string_view> generated;
    while (generated.size() < used_.size()) {
      for (const std::string_view name : std::set<std::string_view>(used_)) {
        if (!generated.insert(name).second) continue;
        templateFunction(name, templates);
      }
    }
    // The unused ones are still checked.
    validating_ = true;
    const std::string constants = constants_;
    for (const auto& [templateName, definition] : templates_) {
      if (generated.contains(templateName)) continue;
      std::string scratch;
      templateFunction(templateName, scratch);
    }
    constants_ = constants;

    std::string out;
    out += "// Generated by wrenly-markup from " + std::string(opt_.fileName) + "; do not edit.\n";
    out += "#pragma once\n#include <cstddef>\n#include <cstdint>\n#include <span>\n#include <string_view>\n\n";
    out += "#include \"vorlin/app/markup.hpp\"\n\n";
    out += "namespace " + std::string(opt_.nameSpace) + " {\n\n";
    out += "namespace " + data() + " {\n\n";
    out += "// The source, the one copy every literal text points into.\n";
    out += "inline constexpr char kSource[] =\n" + sourceLiteral() + ";\n";
    out += "constexpr std::string_view src(size_t offset, size_t length) { return {kSource + offset, length}; }\n\n";
    out += constants_;
    out += "}  // namespace " + data() + "\n\n";
    out += "struct " + std::string(opt_.structName) + " {\n";
    out += body;
    out += templates;
    out += "};\n\n}  // namespace " + std::string(opt_.nameSpace) + "\n";
    return out;
  }

 private:
  std::string data() const { return std::string(opt_.structName) + "Data"; }
  std::string name(int n, const char* stem) const { return std::string(stem) + std::to_string(n); }
  static std::string indent(int depth) { return std::string(static_cast<size_t>(depth) * 2, ' '); }

  std::string sourceLiteral() const {
    std::string out = "    \"";
    for (size_t i = 0; i < src_.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(src_[i]);
      if (c == '\\' || c == '"') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c >= 0x20 && c < 0x7F && c != '?') {
        out += static_cast<char>(c);
      } else {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\%03o", c);
        out += esc;
      }
      if (c == '\n' && i + 1 < src_.size()) out += "\"\n    \"";
    }
    return out + "\"";
  }

  std::string srcRef(size_t offset, size_t length) const {
    return data() + "::src(" + std::to_string(offset) + ", " + std::to_string(length) + ")";
  }
  // A view of bytes of the source, or a constant of their own when they are
  // not one run of it (a comment inside text).
  std::string literalRef(std::string_view bytes, const Node* run, size_t joinedOffset) {
    if (run == nullptr) return srcRef(static_cast<size_t>(bytes.data() - src_.data()), bytes.size());
    const size_t start = run->sourceOffsetOf(joinedOffset);
    if (bytes.empty() || run->sourceOffsetOf(joinedOffset + bytes.size() - 1) == start + bytes.size() - 1) {
      return srcRef(start, bytes.size());
    }
    const std::string c = name(++counter_, "kText");
    constants_ += "inline constexpr char " + c + "[] = \"";
    for (const char ch : bytes) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\%03o", static_cast<unsigned char>(ch));
      constants_ += esc;
    }
    constants_ += "\";\n";
    return "std::string_view(" + data() + "::" + c + ", " + std::to_string(bytes.size()) + ")";
  }

  void defineTemplate(const Node& n) {
    for (const Attribute& a : n.attributes) {
      if (a.name != "name" && a.name != "args") {
        throw Fault{a.nameOffset, "<template> takes name and args, not " + std::string(a.name)};
      }
    }
    const Attribute* nameAttr = n.attribute("name");
    if (nameAttr == nullptr || !isIdentifier(nameAttr->value)) {
      throw Fault{n.offset, "<template> needs a name=\"...\" of letters, digits and _"};
    }
    if (templates_.contains(nameAttr->value)) {
      throw Fault{nameAttr->valueOffset, "template " + std::string(nameAttr->value) + " is defined twice"};
    }
    std::vector<std::string_view> args;
    if (const Attribute* a = n.attribute("args")) {
      std::string_view rest = a->value;
      size_t at = a->valueOffset;
      while (!rest.empty()) {
        const size_t skip = rest.find_first_not_of(' ');
        if (skip == std::string_view::npos) break;
        rest.remove_prefix(skip);
        at += skip;
        const size_t len = std::min(rest.find(' '), rest.size());
        const std::string_view arg = rest.substr(0, len);
        if (!isIdentifier(arg)) throw Fault{at, "template argument " + quoted(arg) + " is not a name"};
        for (const std::string_view other : args) {
          if (other == arg) throw Fault{at, "template argument " + std::string(arg) + " is named twice"};
        }
        args.push_back(arg);
        rest.remove_prefix(len);
        at += len;
      }
    }
    size_t elements = 0;
    for (const Node& c : n.children) {
      if (c.isText) throw Fault{c.offset, "a template holds one element, not text"};
      ++elements;
    }
    if (elements != 1) throw Fault{n.offset, "a template holds exactly one element"};
    if (isControl(n.children[0].name)) {
      throw Fault{n.children[0].offset,
                  "a template's content is an element, not <" + std::string(n.children[0].name) + ">"};
    }
    templates_[nameAttr->value] = {&n, args};
  }

  void templateFunction(std::string_view templateName, std::string& out) {
    const auto& [node, args] = templates_.at(templateName);
    out += "\n  template <class Model>\n  static void use_" + std::string(templateName) +
           "(vorlin::ui::Ui& ui, const Model& model, vorlin::ui_markup::ChildList<Msg>& out";
    for (const std::string_view a : args) out += ", const vorlin::ui_markup::Value& a_" + std::string(a);
    out += ") {\n    (void)model;\n";
    for (const std::string_view a : args) out += "    (void)a_" + std::string(a) + ";\n";
    Scope scope;
    scope.arguments = args;
    element(node->children[0], scope, "out", out, 2);
    out += "  }\n";
  }

  // A template that uses itself, directly or through others, would build
  // for ever.
  void checkCycles(const Node& n, std::vector<std::string_view>& stack) {
    if (n.isText) return;
    if (n.name == "use") {
      if (const Attribute* t = n.attribute("template")) {
        for (const std::string_view name : stack) {
          if (name == t->value) throw Fault{n.offset, "template " + std::string(t->value) + " uses itself"};
        }
        const auto found = templates_.find(t->value);
        if (found != templates_.end()) {
          stack.push_back(t->value);
          checkCycles(found->second.first->children[0], stack);
          stack.pop_back();
        }
      }
    }
    for (const Node& c : n.children) checkCycles(c, stack);
  }

  // ---- values

  Read read(std::string_view bare, size_t offset, const Scope& scope) {
    const size_t dot = bare.find('.');
    if (dot != std::string_view::npos) {
      const std::string_view var = bare.substr(0, dot);
      bool known = false;
      for (const std::string_view v : scope.loopVariables) known = known || v == var;
      if (!known) throw Fault{offset, std::string(var) + " is no loop variable here (a for's as names one)"};
      return {"VORLIN_MARKUP_READ(v_" + std::string(var) + ", " + std::string(bare.substr(dot + 1)) + ")", false};
    }
    for (const std::string_view a : scope.arguments) {
      if (a == bare) return {"a_" + std::string(bare), true};
    }
    return {"VORLIN_MARKUP_READ(model, " + std::string(bare) + ")", false};
  }

  // The C++ of an expression's Value; statements it needs go into `body`.
  std::string value(std::string_view expr, size_t offset, const Scope& scope, std::string& body, int depth) {
    if (mx::isBareName(expr)) {
      const Read r = read(expr, offset, scope);
      return r.isValue ? r.code : "vorlin::ui_markup::toValue(" + r.code + ")";
    }
    auto program = mx::compileExpr(expr);
    if (!program) throw Fault{offset + program.error().offset, program.error().message};
    const int n = ++counter_;
    const std::string p = name(n, "kExpr");
    constants_ += "inline constexpr vorlin::markup_expr::ExprProgram " + p + " = {\n    .nodes = {\n";
    for (uint16_t i = 0; i < program->count; ++i) {
      const mx::ExprNode& e = program->nodes[i];
      std::string str = "{}";
      if (e.kind == mx::ExprNodeKind::string_literal || e.kind == mx::ExprNodeKind::binding) {
        str = srcRef(offset + static_cast<size_t>(e.string.data() - expr.data()), e.string.size());
      }
      constants_ += "        {.string = " + str + ", .integer = " + intLiteral(e.integer) +
                    ", .number = " + floatLiteral(e.number) + ", .left = " + std::to_string(e.left) +
                    ", .right = " + std::to_string(e.right) + ", .arguments = {" + std::to_string(e.arguments[0]) +
                    ", " + std::to_string(e.arguments[1]) + ", " + std::to_string(e.arguments[2]) +
                    "}, .reserved = 0, .sourceOffset = " + std::to_string(e.sourceOffset) +
                    ", .kind = vorlin::markup_expr::ExprNodeKind(" + std::to_string(static_cast<int>(e.kind)) +
                    "), .boolean = " + std::to_string(e.boolean) + ", .builtin = " + std::to_string(e.builtin) +
                    ", .argumentCount = " + std::to_string(e.argumentCount) + "},\n";
    }
    constants_ += "    },\n    .count = " + std::to_string(program->count) +
                  ",\n    .result = " + std::to_string(program->result) + "};\n";
    const std::string slots = name(n, "s");
    const std::string in = indent(depth);
    body += in + "vorlin::ui_markup::Value " + slots + "[" + std::to_string(program->count) + "]{};\n";
    for (uint16_t i = 0; i < program->count; ++i) {
      const mx::ExprNode& e = program->nodes[i];
      if (e.kind != mx::ExprNodeKind::binding) continue;
      const size_t at = offset + static_cast<size_t>(e.string.data() - expr.data());
      const Read r = read(e.string, at, scope);
      if (r.isValue) {
        body += in + slots + "[" + std::to_string(i) + "] = " + r.code + ";\n";
        continue;
      }
      // A binding that answers a text by value keeps it alive as long as
      // the slot that borrows it.
      const std::string held = slots + "_" + std::to_string(i);
      body += in + "auto&& " + held + " = " + r.code + ";\n";
      body += in + slots + "[" + std::to_string(i) + "] = vorlin::ui_markup::toValue(" + held + ");\n";
    }
    const std::string v = name(n, "v");
    body += in + "const vorlin::ui_markup::Value " + v + " = vorlin::ui_markup::evalOrFalse(ui, " + data() + "::" + p +
            ", " + slots + ");\n";
    return v;
  }

  mx::ValueForm form(std::string_view text, size_t offset) {
    auto f = mx::splitValueForm(text);
    if (!f) throw Fault{offset + f.error().offset, f.error().message};
    return std::move(*f);
  }

  // The single expression of a binding value; a literal is refused.
  const mx::ValuePart& bindingPart(const mx::ValueForm& f, const Attribute& a, std::string_view what) {
    if (f.kind != mx::ValueFormKind::binding) {
      throw Fault{a.valueOffset, std::string(a.name) + " takes " + std::string(what) + " in braces, as {name}"};
    }
    return f.parts[0];
  }

  // A text built from a value form; `run` maps offsets of text content.
  std::string text(const mx::ValueForm& f, size_t offset, const Node* run, const Scope& scope, std::string& body,
                   int depth) {
    if (f.kind == mx::ValueFormKind::literal) {
      if (f.parts.empty()) return "std::string_view{}";
      return literalRef(f.parts[0].text, run, f.parts[0].offset);
    }
    std::vector<std::string> values;
    for (const mx::ValuePart& p : f.parts) {
      if (!p.expression) continue;
      const size_t at = run != nullptr ? run->sourceOffsetOf(p.offset) : offset + p.offset;
      values.push_back(value(p.text, at, scope, body, depth));
    }
    const std::string t = name(++counter_, "t");
    const std::string in = indent(depth);
    body += in + "vorlin::ui_markup::TextBuilder " + t + "(ui);\n";
    size_t next = 0;
    for (const mx::ValuePart& p : f.parts) {
      if (p.expression) {
        body += in + t + ".value(" + values[next++] + ");\n";
      } else if (run == nullptr) {
        body += in + t + ".literal(" + literalRef(p.text, nullptr, 0) + ");\n";
      } else {
        // Piece by piece, so that each literal is one run of the source.
        size_t done = 0;
        while (done < p.text.size()) {
          size_t len = 1;
          const size_t start = run->sourceOffsetOf(p.offset + done);
          while (done + len < p.text.size() && run->sourceOffsetOf(p.offset + done + len) == start + len) ++len;
          body += in + t + ".literal(" + srcRef(start, len) + ");\n";
          done += len;
        }
      }
    }
    return t + ".finish()";
  }

  float numberLiteral(const Attribute& a) {
    float f = 0;
    const char* b = a.value.data();
    const char* e = b + a.value.size();
    const auto r = std::from_chars(b, e, f);
    if (a.value.empty() || r.ec != std::errc() || r.ptr != e || !std::isfinite(f)) {
      throw Fault{a.valueOffset, std::string(a.name) + " takes a number, not " + quoted(a.value)};
    }
    return f;
  }

  int word(const AttrRule& rule, const Attribute& a) {
    for (const Word& w : rule.words) {
      if (w.word == a.value) return w.value;
    }
    std::string choices;
    for (size_t i = 0; i < rule.words.size(); ++i) {
      if (i > 0) choices += i + 1 == rule.words.size() ? " or " : ", ";
      choices += quoted(rule.words[i].word);
    }
    throw Fault{a.valueOffset, std::string(a.name) + " takes " + choices + ", not " + quoted(a.value)};
  }

  int colour(const Attribute& a) {
    if (const auto id = vorlin::tokens::colorTokenFromName(a.value)) return *id;
    throw Fault{a.valueOffset, "unknown colour token " + quoted(a.value)};
  }

  // A flag attribute's C++ bool.
  std::string flag(const Attribute& a, const Scope& scope, std::string& body, int depth) {
    const mx::ValueForm f = form(a.value, a.valueOffset);
    if (f.kind == mx::ValueFormKind::literal) {
      if (a.value == "true" || a.value == "false") return std::string(a.value);
      throw Fault{a.valueOffset, std::string(a.name) + " takes true, false or a binding, not " + quoted(a.value)};
    }
    const mx::ValuePart& p = bindingPart(f, a, "a flag");
    const size_t at = a.valueOffset + p.offset;
    if (mx::isBareName(p.text)) {
      const Read r = read(p.text, at, scope);
      if (!r.isValue) return "vorlin::ui_markup::flagOf(" + r.code + ")";
      return "vorlin::ui_markup::flagOf(ui, " + r.code + ")";
    }
    return "vorlin::ui_markup::flagOf(ui, " + value(p.text, at, scope, body, depth) + ")";
  }

  // A numeric attribute's C++ float.
  std::string number(const Attribute& a, const Scope& scope, std::string& body, int depth) {
    const mx::ValueForm f = form(a.value, a.valueOffset);
    if (f.kind == mx::ValueFormKind::literal) return floatLiteral(numberLiteral(a));
    const mx::ValuePart& p = bindingPart(f, a, "a number");
    const size_t at = a.valueOffset + p.offset;
    if (mx::isBareName(p.text)) {
      const Read r = read(p.text, at, scope);
      if (!r.isValue) return "vorlin::ui_markup::numberOf(" + r.code + ")";
      return "vorlin::ui_markup::numberOf(ui, " + r.code + ")";
    }
    return "vorlin::ui_markup::numberOf(ui, " + value(p.text, at, scope, body, depth) + ")";
  }

  // A text attribute: literal, or a binding or interpolation built anew.
  std::string textAttribute(const Attribute& a, const Scope& scope, std::string& body, int depth) {
    const mx::ValueForm f = form(a.value, a.valueOffset);
    if (f.kind == mx::ValueFormKind::binding && mx::isBareName(f.parts[0].text)) {
      const Read r = read(f.parts[0].text, a.valueOffset + f.parts[0].offset, scope);
      if (!r.isValue) {
        // The C++ compiler checks that the binding is a text.
        const std::string t = name(++counter_, "t");
        body += indent(depth) + "vorlin::ui_markup::TextBuilder " + t + "(ui);\n";
        body += indent(depth) + t + ".value(vorlin::ui_markup::textOf(" + r.code + "));\n";
        return t + ".finish()";
      }
    }
    return text(f, a.valueOffset, nullptr, scope, body, depth);
  }

  const MessageCase& messageCase(std::string_view caseName, size_t offset) {
    for (const MessageCase& c : kCases) {
      if (c.name == caseName) return c;
    }
    throw Fault{offset, "unknown message case " + quoted(caseName)};
  }

  // The statements that set a handler's message on options `o`.
  void message(const AttrRule& rule, const Attribute& a, const std::string& o, const Scope& scope, std::string& body,
               int depth) {
    const std::string in = indent(depth);
    const size_t colon = a.value.find(':');
    const std::string_view caseName = a.value.substr(0, colon);
    const MessageCase& c = messageCase(caseName, a.valueOffset);
    if (rule.type == AttrType::input) {
      if (colon != std::string_view::npos) {
        throw Fault{a.valueOffset + colon, "on-input names a case alone; the edit is its payload"};
      }
      if (c.payload != CasePayload::edit) {
        throw Fault{a.valueOffset,
                    "on-input needs a case that carries a text edit; " + std::string(c.name) + " carries none"};
      }
      body += in + o + ".onInput = &textInputMsg<MsgTag::" + std::string(c.name) + ">;\n";
      return;
    }
    if (c.payload == CasePayload::edit) {
      throw Fault{a.valueOffset, std::string(c.name) + " carries a text edit: a text-field's on-input sends it"};
    }
    if (colon == std::string_view::npos) {
      if (c.payload == CasePayload::index) {
        throw Fault{a.valueOffset, std::string(c.name) + " carries an index: write " + std::string(c.name) + ":{...}"};
      }
      body += in + o + "." + std::string(rule.field) + " = Msg::of(MsgTag::" + std::string(c.name) + ");\n";
      return;
    }
    if (c.payload != CasePayload::index) {
      throw Fault{a.valueOffset + colon, std::string(c.name) + " carries nothing; drop the :{...}"};
    }
    const std::string_view rest = a.value.substr(colon + 1);
    const size_t restAt = a.valueOffset + colon + 1;
    const mx::ValueForm f = form(rest, restAt);
    if (f.kind != mx::ValueFormKind::binding) {
      throw Fault{restAt, "the payload of " + std::string(c.name) + " is one expression in braces"};
    }
    const std::string v = value(f.parts[0].text, restAt + f.parts[0].offset, scope, body, depth);
    const std::string m = name(++counter_, "m");
    body += in + "Msg " + m + " = Msg::of(MsgTag::" + std::string(c.name) + ");\n";
    body += in + m + ".index = vorlin::ui_markup::payloadOf(ui, " + v + ");\n";
    body += in + o + "." + std::string(rule.field) + " = " + m + ";\n";
  }

  const AttrRule& rule(const Node& el, const Attribute& a) {
    bool known = false;
    for (const AttrRule& r : rules()) {
      if (r.name != a.name) continue;
      known = true;
      const bool any = r.elements == "*" && el.name != "span" && el.name != "series";
      if (any || listed(r.elements, el.name)) return r;
    }
    if (known) throw Fault{a.nameOffset, "<" + std::string(el.name) + "> takes no attribute " + std::string(a.name)};
    throw Fault{a.nameOffset, "unknown attribute " + std::string(a.name)};
  }

  // ---- elements

  // Builds the children of `parent` in place into the list `list`.
  void children(const Node& parent, const Scope& scope, const std::string& list, std::string& body, int depth) {
    const Node* previous = nullptr;
    for (const Node& c : parent.children) {
      if (c.isText) {
        // White space alone in an element of elements is the source's
        // layout (an element with no children yet).
        const std::string joined = c.joinedText();
        const size_t first = joined.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) continue;
        throw Fault{c.sourceOffsetOf(first),
                    "text belongs in a text element, not in <" + std::string(parent.name) + ">"};
      }
      if (c.name == "else") {
        if (previous == nullptr || previous->name != "if") throw Fault{c.offset, "else without if"};
      } else {
        item(c, scope, list, body, depth, nextElse(parent, c));
      }
      previous = &c;
    }
  }

  static const Node* nextElse(const Node& parent, const Node& c) {
    for (size_t i = 0; i + 1 < parent.children.size(); ++i) {
      if (&parent.children[i] == &c) {
        const Node& next = parent.children[i + 1];
        return !next.isText && next.name == "else" ? &next : nullptr;
      }
    }
    return nullptr;
  }

  void onlyAttributes(const Node& n, std::initializer_list<std::string_view> allowed) {
    for (const Attribute& a : n.attributes) {
      bool ok = false;
      for (const std::string_view name : allowed) ok = ok || name == a.name;
      if (!ok) throw Fault{a.nameOffset, "<" + std::string(n.name) + "> takes no attribute " + std::string(a.name)};
    }
  }

  const Attribute& required(const Node& n, std::string_view attr) {
    const Attribute* a = n.attribute(attr);
    if (a == nullptr) throw Fault{n.offset, "<" + std::string(n.name) + "> needs " + std::string(attr) + "=\"...\""};
    return *a;
  }

  // The most nodes the children of `parent` append, as far as the source
  // tells: an element or a use one, an if the larger of its branches, a
  // loop none (it reserves for itself when its items are known).
  static size_t nodesAhead(const Node& parent) {
    size_t total = 0;
    for (size_t i = 0; i < parent.children.size(); ++i) {
      const Node& c = parent.children[i];
      if (c.isText || c.name == "else" || c.name == "for" || c.name == "template") continue;
      if (c.name != "if") {
        ++total;
        continue;
      }
      size_t branch = nodesAhead(c);
      const Node* next = i + 1 < parent.children.size() ? &parent.children[i + 1] : nullptr;
      if (next != nullptr && !next->isText && next->name == "else") branch = std::max(branch, nodesAhead(*next));
      total += branch;
    }
    return total;
  }

  // One child: an element or a control element, into `list`.
  void item(const Node& n, const Scope& scope, const std::string& list, std::string& body, int depth,
            const Node* elseNode) {
    const std::string in = indent(depth);
    if (n.name == "if") {
      onlyAttributes(n, {"test"});
      const Attribute& test = required(n, "test");
      std::string cond;
      const mx::ValueForm f = form(test.value, test.valueOffset);
      if (f.kind == mx::ValueFormKind::literal) {
        if (test.value != "true" && test.value != "false") {
          throw Fault{test.valueOffset, "test takes a binding in braces, true or false, not " + quoted(test.value)};
        }
        cond = std::string(test.value);
      } else {
        const mx::ValuePart& p = bindingPart(f, test, "an expression");
        cond = "vorlin::ui_markup::truthy(" + value(p.text, test.valueOffset + p.offset, scope, body, depth) + ")";
      }
      body += in + "if (" + cond + ") {\n";
      children(n, scope, list, body, depth + 1);
      if (elseNode != nullptr) {
        onlyAttributes(*elseNode, {});
        body += in + "} else {\n";
        children(*elseNode, scope, list, body, depth + 1);
      }
      body += in + "}\n";
      return;
    }
    if (n.name == "for") {
      onlyAttributes(n, {"each", "key", "as"});
      const Attribute& each = required(n, "each");
      const Attribute& key = required(n, "key");
      const Attribute& as = required(n, "as");
      std::string_view listName = each.value;
      size_t listAt = each.valueOffset;
      if (listName.size() >= 2 && listName.front() == '{' && listName.back() == '}') {
        listName = listName.substr(1, listName.size() - 2);
        ++listAt;
      }
      if (!mx::isBareName(listName)) throw Fault{each.valueOffset, "each takes the name of a list binding"};
      if (!isIdentifier(key.value)) throw Fault{key.valueOffset, "key takes the name of an item field"};
      if (!isIdentifier(as.value)) throw Fault{as.valueOffset, "as takes a name for the loop variable"};
      for (const std::string_view v : scope.loopVariables) {
        if (v == as.value) throw Fault{as.valueOffset, "loop variable " + std::string(as.value) + " is already in use"};
      }
      const Read r = read(listName, listAt, scope);
      if (r.isValue) throw Fault{listAt, "each takes a list binding of the model, not a template argument"};
      const int k = ++counter_;
      const std::string l = name(k, "l"), items = name(k, "i"), first = name(k, "f");
      const std::string var = "v_" + std::string(as.value);
      body += in + "{\n";
      body += in + "  auto&& " + l + " = " + r.code + ";\n";
      body += in + "  const auto " + items + " = vorlin::ui_markup::materialise(ui, " + l + ");\n";
      if (const size_t perItem = nodesAhead(n); perItem > 0) {
        body += in + "  " + list + ".reserve(ui, " + list + ".size() + " + items + ".size() * " +
                std::to_string(perItem) + ");\n";
      }
      body += in + "  for (const auto& " + var + " : " + items + ") {\n";
      body += in + "    const size_t " + first + " = " + list + ".size();\n";
      Scope inner = scope;
      inner.loopVariables.push_back(as.value);
      children(n, inner, list, body, depth + 2);
      body += in + "    if (!vorlin::ui_markup::keyItemNodes(ui, " + list + ", " + first +
              ", vorlin::ui_markup::itemKey(VORLIN_MARKUP_READ(" + var + ", " + std::string(key.value) +
              ")))) break;\n";
      body += in + "  }\n" + in + "}\n";
      return;
    }
    if (n.name == "use") {
      const Attribute& t = required(n, "template");
      const auto found = templates_.find(t.value);
      if (found == templates_.end()) throw Fault{t.valueOffset, "unknown template " + quoted(t.value)};
      const auto& args = found->second.second;
      for (const Attribute& a : n.attributes) {
        if (a.name == "template") continue;
        bool known = false;
        for (const std::string_view arg : args) known = known || arg == a.name;
        if (!known) {
          throw Fault{a.nameOffset, "template " + std::string(t.value) + " has no argument " + std::string(a.name)};
        }
      }
      std::string call = "use_" + std::string(t.value) + "(ui, model, " + list;
      for (const std::string_view arg : args) {
        const Attribute* a = nullptr;
        for (const Attribute& candidate : n.attributes) {
          if (candidate.name == arg) a = &candidate;
        }
        if (a == nullptr) {
          throw Fault{n.offset, "template " + std::string(t.value) + " needs argument " + std::string(arg)};
        }
        const mx::ValueForm f = form(a->value, a->valueOffset);
        std::string v;
        if (f.kind == mx::ValueFormKind::literal) {
          v = "vorlin::ui_markup::Value::ofString(" +
              (f.parts.empty() ? std::string("std::string_view{}") : literalRef(f.parts[0].text, nullptr, 0)) + ")";
          if (a->value == "true" || a->value == "false")
            v = "vorlin::ui_markup::Value::ofBool(" + std::string(a->value) + ")";
        } else if (f.kind == mx::ValueFormKind::binding) {
          v = value(f.parts[0].text, a->valueOffset + f.parts[0].offset, scope, body, depth);
        } else {
          v = "vorlin::ui_markup::Value::ofString(" + text(f, a->valueOffset, nullptr, scope, body, depth) + ")";
        }
        call += ", " + v;
      }
      if (!validating_) used_.insert(t.value);
      body += in + call + ");\n";
      return;
    }
    if (n.name == "template") throw Fault{n.offset, "templates are defined at the top of the source"};
    element(n, scope, list, body, depth);
  }

  // One element; appended to `list`, or returned when `list` is empty.
  void element(const Node& n, const Scope& scope, const std::string& list, std::string& body, int depth) {
    const ElementInfo* info = elementInfo(n.name);
    if (info == nullptr) throw Fault{n.offset, "unknown element <" + std::string(n.name) + ">"};
    if (info->kind.empty()) {
      throw Fault{n.offset, "<" + std::string(n.name) + "> belongs inside <" +
                                (n.name == "span" ? std::string("text") : std::string("chart")) + ">"};
    }
    const std::string in = indent(depth);
    const int k = ++counter_;
    const std::string o = name(k, "o"), kids = name(k, "c"), node = name(k, "n");
    body += in + "{\n";
    const std::string in1 = indent(depth + 1);

    // Children first, into a list of the element's own.
    std::vector<const Node*> spans;
    std::vector<const Node*> series;
    const Node* run = nullptr;
    if (info->content == Content::elements) {
      body += in1 + "vorlin::ui_markup::ChildList<Msg> " + kids + ";\n";
      if (const size_t known = nodesAhead(n); known > 1) {
        body += in1 + kids + ".reserve(ui, " + std::to_string(known) + ");\n";
      }
      children(n, scope, kids, body, depth + 1);
    } else {
      for (const Node& c : n.children) {
        if (c.isText) {
          if (info->content == Content::none || info->content == Content::series) {
            throw Fault{c.offset, "<" + std::string(n.name) + "> holds no text"};
          }
          run = &c;
          spans.push_back(&c);
        } else if (info->content == Content::paragraph && c.name == "span") {
          spans.push_back(&c);
        } else if (info->content == Content::series && c.name == "series") {
          series.push_back(&c);
        } else if (info->content == Content::none) {
          throw Fault{c.offset, "<" + std::string(n.name) + "> holds no content"};
        } else {
          throw Fault{c.offset, "<" + std::string(c.name) + "> cannot stand inside <" + std::string(n.name) + ">"};
        }
      }
    }

    body += in1 + "vorlin::ui::ElementOptions<Msg> " + o + ";\n";
    const Attribute* labelAttr = nullptr;
    std::optional<float> yMin, yMax;
    for (const Attribute& a : n.attributes) {
      const AttrRule& r = rule(n, a);
      const std::string field = o + "." + std::string(r.field);
      switch (r.type) {
        case AttrType::number:
          body += in1 + field + " = " + number(a, scope, body, depth + 1) + ";\n";
          break;
        case AttrType::word:
          if (r.field == "styleTokens.radius") {
            body += in1 + field + " = uint8_t{" + std::to_string(word(r, a)) + "};\n";
          } else {
            body += in1 + field + " = " + std::to_string(word(r, a)) + ";\n";
          }
          break;
        case AttrType::colour:
          body += in1 + field + " = {.id = " + std::to_string(colour(a)) + ", .set = true};\n";
          break;
        case AttrType::flag:
        case AttrType::optionalFlag:
          body += in1 + field + " = " + flag(a, scope, body, depth + 1) + ";\n";
          break;
        case AttrType::text:
          if (a.name == "label") labelAttr = &a;
          body += in1 + field + " = " + textAttribute(a, scope, body, depth + 1) + ";\n";
          break;
        case AttrType::placeholder: {
          const mx::ValueForm f = form(a.value, a.valueOffset);
          if (f.kind != mx::ValueFormKind::literal) {
            throw Fault{a.valueOffset,
                        "placeholder takes literal text only: the field shows it after the build is gone"};
          }
          body += in1 + field + " = " + text(f, a.valueOffset, nullptr, scope, body, depth + 1) + ";\n";
          break;
        }
        case AttrType::fieldText: {
          const mx::ValueForm f = form(a.value, a.valueOffset);
          if (f.kind == mx::ValueFormKind::binding && mx::isBareName(f.parts[0].text)) {
            const Read rd = read(f.parts[0].text, a.valueOffset + f.parts[0].offset, scope);
            if (!rd.isValue) {
              body += in1 + field + " = vorlin::ui_markup::borrowText(" + rd.code + ");\n";
              break;
            }
          }
          body += in1 + field + " = " + text(f, a.valueOffset, nullptr, scope, body, depth + 1) + ";\n";
          break;
        }
        case AttrType::fraction:
          body += in1 + field + " = " + number(a, scope, body, depth + 1) + ";\n";
          break;
        case AttrType::chartBound:
          (a.name == "y-min" ? yMin : yMax) = numberLiteral(a);
          break;
        case AttrType::message:
        case AttrType::input:
          message(r, a, o, scope, body, depth + 1);
          break;
        default:
          break;
      }
    }

    // The element's own text.
    std::string spanArray;
    if (info->content == Content::text || (info->content == Content::paragraph && !spans.empty())) {
      const bool paragraph = info->content == Content::paragraph && (spans.size() > 1 || !spans[0]->isText);
      if (!paragraph) {
        if (!spans.empty()) {
          body += in1 + o + ".text = " + contentText(*run, scope, body, depth + 1) + ";\n";
        }
      } else {
        spanArray = name(k, "r");
        body += in1 + "vorlin::TextSpan* " + spanArray + " = vorlin::ui_markup::spanArray(ui, " +
                std::to_string(spans.size()) + ");\n";
        body += in1 + "if (" + spanArray + " != nullptr) {\n";
        for (size_t i = 0; i < spans.size(); ++i) {
          const Node& s = *spans[i];
          const std::string slot = spanArray + "[" + std::to_string(i) + "]";
          if (s.isText) {
            body += in1 + "  " + slot + ".text = " + contentText(s, scope, body, depth + 2) + ";\n";
            continue;
          }
          for (const Attribute& a : s.attributes) {
            const AttrRule& r = rule(s, a);
            if (r.type == AttrType::spanMono) {
              if (a.value != "true" && a.value != "false") {
                throw Fault{a.valueOffset, "mono is written bare, or as true or false"};
              }
              body += in1 + "  " + slot + ".mono = " + std::string(a.value) + ";\n";
            } else {
              body += in1 + "  " + slot + ".weight = " + std::to_string(word(r, a)) + ";\n";
            }
          }
          const Node* spanRun = nullptr;
          for (const Node& c : s.children) {
            if (!c.isText) throw Fault{c.offset, "<span> holds text only"};
            spanRun = &c;
          }
          if (spanRun != nullptr) {
            body += in1 + "  " + slot + ".text = " + contentText(*spanRun, scope, body, depth + 2) + ";\n";
          }
        }
        body += in1 + "}\n";
      }
    }

    std::string make;
    if (!spanArray.empty()) {
      make = spanArray + " != nullptr ? ui.paragraph(" + o + ", std::span<const vorlin::TextSpan>(" + spanArray + ", " +
             std::to_string(spans.size()) + ")) : ui.el(vorlin::WidgetKind::text, " + o + ")";
    } else {
      make = "ui.el(vorlin::WidgetKind::" + std::string(info->kind) + ", " + o +
             (info->content == Content::elements ? ", " + kids + ".span()" : std::string()) + ")";
    }
    // The node is made in its place in the parent's list (or returned, for
    // the root), never copied on the way: a node is large.
    const bool root = list.empty();
    const int postDepth = root ? depth + 1 : depth + 2;
    std::string post;
    if (info->content == Content::series) {
      chart(series, node, scope, post, postDepth);
      if (yMin) post += indent(postDepth) + node + ".widget.chartYMin = " + floatLiteral(*yMin) + ";\n";
      if (yMax) post += indent(postDepth) + node + ".widget.chartYMax = " + floatLiteral(*yMax) + ";\n";
      if (labelAttr == nullptr) {
        post += indent(postDepth) + node + ".widget.accessibilityLabel = vorlin::ui_markup::generatedChartName(ui, " +
                node + ".widget.chartSeries);\n";
      }
    }
    if (root) {
      body += in1 + "vorlin::ui::ElementNode<Msg> " + node + " = " + make + ";\n";
      body += post;
      body += in1 + "return " + node + ";\n";
    } else {
      const std::string slot = name(k, "p");
      body += in1 + "if (vorlin::ui::ElementNode<Msg>* " + slot + " = " + list + ".next(ui)) {\n";
      const std::string placed = "new (" + slot + ") vorlin::ui::ElementNode<Msg>(" + make + ");\n";
      body += in1 + "  " + (post.empty() ? placed : "vorlin::ui::ElementNode<Msg>& " + node + " = *" + placed);
      body += post;
      body += in1 + "  " + list + ".commit();\n";
      body += in1 + "}\n";
    }
    body += in + "}\n";
  }

  // A run of text content as a text: literal, or built anew.
  std::string contentText(const Node& run, const Scope& scope, std::string& body, int depth) {
    const std::string joined = run.joinedText();
    // The value form borrows the joined bytes only while this runs.
    const mx::ValueForm f = form(joined, run.sourceOffsetOf(0));
    return text(f, 0, &run, scope, body, depth);
  }

  void chart(const std::vector<const Node*>& series, const std::string& node, const Scope& scope, std::string& body,
             int depth) {
    if (series.empty()) return;
    const std::string in = indent(depth);
    const int k = ++counter_;
    std::string values = "const std::span<const float> " + name(k, "sv") + "[] = {";
    std::string options = "const vorlin::ui_markup::SeriesOptions " + name(k, "so") + "[] = {";
    body += in + "{\n";
    for (size_t i = 0; i < series.size(); ++i) {
      const Node& s = *series[i];
      for (const Node& c : s.children) throw Fault{c.offset, "<series> holds no content"};
      int kind = 0;
      int colourId = 0;
      const Attribute* valuesAttr = nullptr;
      for (const Attribute& a : s.attributes) {
        const AttrRule& r = rule(s, a);
        if (r.type == AttrType::seriesKind) kind = word(r, a);
        if (r.type == AttrType::seriesColour) colourId = colour(a);
        if (r.type == AttrType::seriesValues) valuesAttr = &a;
      }
      if (valuesAttr == nullptr) throw Fault{s.offset, "<series> needs values=\"{...}\""};
      const mx::ValueForm f = form(valuesAttr->value, valuesAttr->valueOffset);
      const mx::ValuePart& p = bindingPart(f, *valuesAttr, "a list binding");
      if (!mx::isBareName(p.text)) throw Fault{valuesAttr->valueOffset + p.offset, "values takes a list binding"};
      const Read r = read(p.text, valuesAttr->valueOffset + p.offset, scope);
      if (r.isValue) throw Fault{valuesAttr->valueOffset, "values takes a list binding of the model"};
      const std::string list = name(k, "sl") + "_" + std::to_string(i);
      body += in + "  auto&& " + list + " = " + r.code + ";\n";
      values += (i ? ", " : "") + std::string("std::span<const float>(") + list + ")";
      options += (i ? ", " : "") + std::string("{") + std::to_string(kind) + ", " + std::to_string(colourId) + "}";
    }
    body += in + "  " + values + "};\n";
    body += in + "  " + options + "};\n";
    body += in + "  " + node + ".widget.chartSeries = vorlin::ui_markup::chartSeries(ui, " + name(k, "so") + ", " +
            name(k, "sv") + ");\n";
    body += in + "}\n";
  }

  std::string_view src_;
  CompileOptions opt_;
  std::map<std::string_view, std::pair<const Node*, std::vector<std::string_view>>> templates_;
  std::set<std::string_view> used_;
  bool validating_ = false;
  std::string constants_;
  int counter_ = 0;
};

}  // namespace

std::span<const MessageCase> messageCases() noexcept { return kCases; }

std::expected<std::string, SourceError> compileMarkup(std::string_view source, const CompileOptions& options) {
  try {
    return Compiler(source, options).run();
  } catch (const Fault& f) {
    return std::unexpected(SourceError{f.offset, f.message});
  }
}

}  // namespace wrenly::markup
