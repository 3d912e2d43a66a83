#!/usr/bin/env python3
"""The syntax highlighter through vorlin-code-highlight, read back here.

Usage: code_highlight_test.py TOOL. Each case feeds a text in one language
and checks the class of named pieces (every byte of the piece must carry the
class) and the carried state after a call; random code-like texts in every
language check that each call's spans tile its line, at most 32 of them, the
32nd being the code_text rest of the line.
"""
import random
import subprocess
import sys

LANGUAGES = ["plain", "keyword_map", "javascript", "typescript", "json", "yaml", "shell", "python", "rust",
             "c_family", "go", "html", "css", "sql", "jsx", "tsx", "markdown"]
CLASSES = {"code_text", "code_comment", "code_keyword", "code_literal", "code_function", "code_property",
           "code_directive", "none"}

TOOL = None
FAILURES = []


def fail(message):
    FAILURES.append(message)
    print("FAIL: " + message)


def run(language, text, extra=()):
    data = text.encode("latin-1") if isinstance(text, str) else text
    proc = subprocess.run([TOOL, "--state", *extra, language], input=data, capture_output=True, timeout=60)
    if proc.returncode != 0:
        raise RuntimeError(f"{language}: exit {proc.returncode}: {proc.stderr.decode(errors='replace')}")
    calls = []
    spans = []
    for line in proc.stdout.decode().splitlines():
        if line.startswith("state"):
            state = {}
            for item in line.split()[1:]:
                name, value = item.split("=")
                state[name] = int(value)
            calls.append((spans, state))
            spans = []
        else:
            start, end, cls = line.split()
            spans.append((int(start), int(end), cls))
    if spans:
        raise RuntimeError(f"{language}: spans after the last state line")
    return calls


def lines_of(data):
    """The calls the tool makes: each line with its line feed."""
    out = []
    start = 0
    while start < len(data):
        nl = data.find(b"\n", start)
        end = len(data) if nl < 0 else nl + 1
        out.append((start, end))
        start = end
    return out


def class_map(calls, length):
    classes = [None] * length
    for spans, _ in calls:
        for start, end, cls in spans:
            for i in range(start, end):
                classes[i] = cls
    return classes


def check_pieces(name, language, text, pieces, extra=()):
    """`pieces`: (piece, class) in text order; each found after the previous."""
    calls = run(language, text, extra)
    classes = class_map(calls, len(text))
    at = 0
    for piece, want in pieces:
        i = text.find(piece, at)
        if i < 0:
            fail(f"{name}: piece {piece!r} not in the text")
            continue
        got = set(classes[i:i + len(piece)])
        if got != {want}:
            fail(f"{name}: {piece!r} at {i} is {sorted(got, key=str)}, want {want}")
        at = i + len(piece)
    return calls


def check_state(name, calls, index, want):
    """`want`: fields that must have these values after call `index` (0 = absent)."""
    state = calls[index][1]
    for field, value in want.items():
        if state.get(field, 0) != value:
            fail(f"{name}: after call {index} {field} = {state.get(field, 0)}, want {value}")


# --- Word classes: (name, language, text, pieces).
WORD_CASES = [
    ("css at-word", "css", "@include mixin;\n", [("@include", "code_function"), ("mixin", "none")]),
    ("python decorator", "python", "@property\ndef f(self): pass\n",
     [("@property", "code_function"), ("def", "code_keyword"), ("f", "code_function"), ("self", "code_literal"),
      ("pass", "code_keyword")]),
    ("lone at", "python", "x @ y\n", [("x", "none"), ("@", "code_function"), ("y", "none")]),
    ("python literals", "python", "self list None none NONE True str\n",
     [("self", "code_literal"), ("list", "code_literal"), ("None", "code_literal"), ("none", "code_literal"),
      ("NONE", "none"), ("True", "code_literal"), ("str", "code_literal")]),
    ("sql without case", "sql", "Select NULL from t WHERE x is Null\n",
     [("Select", "code_keyword"), ("NULL", "code_literal"), ("from", "code_keyword"), ("t", "none"),
      ("WHERE", "code_keyword"), ("x", "none"), ("is", "code_keyword"), ("Null", "code_literal")]),
    ("javascript case", "javascript", "Function function Promise promise this\n",
     [("Function", "none"), ("function", "code_keyword"), ("Promise", "code_literal"), ("promise", "none"),
      ("this", "code_literal")]),
    ("keyword table", "keyword_map",
     "usingnamespaceX usingnamespace comptime_float true this fn u8 x\n",
     [("usingnamespaceX", "none"), ("usingnamespace", "code_keyword"), ("comptime_float", "code_literal"),
      ("true", "code_literal"), ("this", "none"), ("fn", "code_keyword"), ("u8", "code_literal"), ("x", "none")]),
    ("keyword table words before a call", "keyword_map", "foo(bar) if (x)\n",
     [("foo", "code_function"), ("bar", "none"), ("if", "code_keyword"), ("x", "none")]),
    ("json no calls", "json", "{\"a\": foo (1), \"b\": true}\n",
     [("\"a\"", "code_literal"), ("foo", "none"), ("1", "code_literal"), ("true", "code_literal")]),
    ("call after blanks", "javascript", "foo \t(1)\n", [("foo", "code_function")]),
    ("css structure", "css", "body {\n  color: red;\n  margin-top : 0 !important;\n}\n",
     [("body", "code_literal"), ("color", "code_property"), ("red", "none"), ("margin-top", "code_property"),
      ("0", "code_literal"), ("important", "code_keyword")]),
    ("yaml literals", "yaml", "a: Yes\nb: OFF\nc: None\nd: NuLL\n",
     [("a", "code_property"), ("Yes", "code_literal"), ("b", "code_property"), ("OFF", "code_literal"),
      ("c", "code_property"), ("None", "none"), ("NuLL", "code_literal")]),
    ("rust words", "rust", "pub fn f(x: Vec<u8>) -> Self { self.x }\n",
     [("pub", "code_keyword"), ("fn", "code_keyword"), ("f", "code_function"), ("x", "none"),
      ("Vec", "code_literal"), ("u8", "code_literal"), ("Self", "code_keyword"), ("self", "code_literal")]),
    ("go words", "go", "func main() { var x uint8 = nil }\n",
     [("func", "code_keyword"), ("main", "code_function"), ("var", "code_keyword"), ("x", "none"),
      ("uint8", "code_literal"), ("nil", "code_literal")]),
    ("c family words", "c_family", "static int main(void) { return sizeof(x); }\n",
     [("static", "code_keyword"), ("int", "code_literal"), ("main", "code_function"), ("void", "code_literal"),
      ("return", "code_keyword"), ("sizeof", "code_keyword")]),
    ("shell words", "shell", "if true; then echo $HOME; fi\n",
     [("if", "code_keyword"), ("true", "code_literal"), ("then", "code_keyword"), ("echo", "none"),
      ("$HOME", "none"), ("fi", "code_keyword")]),
    ("typescript words", "typescript", "type T = keyof Foo | string\n",
     [("type", "code_keyword"), ("T", "none"), ("keyof", "code_keyword"), ("Foo", "none"),
      ("string", "code_keyword")]),
]

# --- The scanner: (name, language, text, pieces, {call index: state fields}).
SCAN_CASES = [
    ("plain", "plain", "const x = \"/* 'a' */\"; // <div>\n", [("const x = \"/* 'a' */\"; // <div>\n", "code_text")],
     {0: {"inString": 0, "inBlockComment": 0}}),
    ("block comment ends with slash star slash", "javascript", "x /*/\ny */ z\n",
     [("x", "none"), ("/*/\n", "code_comment"), ("y */", "code_comment"), ("z", "none")],
     {0: {"inBlockComment": 1}, 1: {"inBlockComment": 0}}),
    ("closed block comment", "c_family", "a /**/ b\n", [("/**/", "code_comment"), ("b", "none")],
     {0: {"inBlockComment": 0}}),
    ("open double-quoted string", "javascript", "x = \"abc\nde\\\"f\" + g\n",
     [("\"abc\n", "code_literal"), ("de\\\"f\"", "code_literal"), ("g", "none")],
     {0: {"inString": 1, "stringQuote": 34}, 1: {"inString": 0, "stringQuote": 0}}),
    ("line comment without newline", "go", "x // note", [("// note", "code_comment")], {0: {"inLineComment": 1}}),
    ("sql keyword and plain backslash", "sql", "SELECT 'a\\' , b -- c\n",
     [("SELECT", "code_keyword"), ("'a\\'", "code_literal"), (" , ", "code_text"), ("b", "none"),
      ("-- c", "code_comment")], {0: {"inString": 0}}),
    ("python None and NONE", "python", "x = None or NONE # c\n",
     [("None", "code_literal"), ("or", "code_keyword"), ("NONE", "none"), ("# c", "code_comment")], {}),
    ("rust character literals", "rust", "let c = 'a'; let d = '\\u{1F600}'; fn f<'a>(x: &'a str) {}\n",
     [("'a'", "code_literal"), ("'\\u{1F600}'", "code_literal"), ("<", "code_text"), ("'", "code_text"),
      ("a", "none"), (">", "code_text"), ("'", "code_text"), ("a", "none"), ("str", "code_literal")], {}),
    ("rust more literals", "rust", "'\\n' '\\x41' '\xc3\xa9' '\\u{}' b\n",
     [("'\\n'", "code_literal"), ("'\\x41'", "code_literal"), ("'\xc3\xa9'", "code_literal"),
      ("'", "code_text"), ("u", "none")], {}),
    ("c directive", "c_family", "#include <x.h>\nint y;\n#define Z", [("#include <x.h>", "code_directive"),
                                                                     ("int", "code_literal"),
                                                                     ("#define Z", "code_directive")],
     {0: {"inDirectiveLine": 0}, 2: {"inDirectiveLine": 1}}),
    ("yaml keys", "yaml", "key: value\n- item\na:b: c\n\"q: x\": 1\n",
     [("key", "code_property"), (": ", "code_text"), ("value", "none"), ("-", "code_text"), ("item", "none"),
      ("a:b", "code_property"), ("c", "none"), ("\"q: x\"", "code_property"), ("1", "code_literal")], {}),
    ("yaml list key and flow", "yaml", "- name: x\n{a: 1, b: 2}\n",
     [("name", "code_property"), ("a", "code_property"), ("b", "code_property")], {}),
    ("yaml comments", "yaml", "a#b: c #d\n# full\n",
     [("a#b", "code_property"), ("c", "none"), ("#d", "code_comment"), ("# full", "code_comment")], {}),
    ("yaml symbols", "yaml", "--- !tag\nx: &anc ~\ny: *anc\nz: |\n  text\n...\n%YAML 1.2\n",
     [("---", "code_keyword"), ("!tag", "code_directive"), ("x", "code_property"), ("&anc", "code_directive"),
      ("~", "code_literal"), ("y", "code_property"), ("*anc", "code_directive"), ("z", "code_property"),
      ("|", "code_keyword"), ("text", "none"), ("...", "code_keyword"), ("%YAML", "code_directive")], {}),
    # A quote inside an anchor is no string to the scanner, but the key scan
    # from an earlier start enters it: a later start must scan for itself.
    ("yaml keys behind quotes inside symbols", "yaml", "&\"[ a: 1\" [ &\"[ b: 2\n&a\", x: y\"\n",
     [("&\"", "code_directive"), (" a", "code_property"), ("1\" [ &\"", "code_literal"), (" b", "code_property"),
      ("2", "code_literal"), ("&a\"", "code_directive"), (" x", "code_property"), ("y", "none")], {}),
    ("yaml quotes", "yaml", "a: 'it''s \\' b: \"x\\\"y\"\n",
     [("a", "code_property"), ("'it''s \\'", "code_literal"), ("b", "none"), ("\"x\\\"y\"", "code_literal")], {}),
    ("tsx tag", "tsx", "const e = <Foo bar=\"x\" on={f(\"q\")}>hi</Foo>;\n",
     [("const", "code_keyword"), ("<", "code_text"), ("Foo", "code_literal"), ("bar", "code_function"),
      ("=", "code_text"), ("\"x\"", "code_literal"), ("on", "code_function"), ("f", "code_function"),
      ("\"q\"", "code_literal"), ("hi", "none"), ("</", "code_text"), ("Foo", "code_literal")],
     {0: {"elementCount": 0, "inTag": 0, "braceDepth": 0}}),
    ("tsx less than after identifier", "tsx", "if (a<b) x\n",
     [("a", "none"), ("<", "code_text"), ("b", "none")], {0: {"inTag": 0, "elementCount": 0}}),
    ("tsx tag after return", "tsx", "return <div>\n", [("return", "code_keyword"), ("div", "code_literal")],
     {0: {"inTag": 0, "elementCount": 1}}),
    ("tsx self-closing tag pops its element", "tsx", "x = <br/>\n", [("br", "code_literal")],
     {0: {"inTag": 0, "elementCount": 0}}),
    ("tsx open tag across lines", "tsx", "x = <Foo\n  bar\n/>\n",
     [("Foo", "code_literal"), ("bar", "code_function")],
     {0: {"inTag": 1, "elementCount": 1, "tagOpensElement": 1}, 2: {"inTag": 0, "elementCount": 0}}),
    ("jsx attribute strings take backslashes literally", "jsx", "x = <a b=\"c\\\" d=\"e\">\n",
     [("\"c\\\"", "code_literal"), ("d", "code_function"), ("\"e\"", "code_literal")], {0: {"inString": 0}}),
    ("tsx element text after a line", "tsx", "x = (\n  <p>\n    text\n  </p>\n)\n",
     [("p", "code_literal"), ("text", "none"), ("</", "code_text"), ("p", "code_literal")],
     {1: {"elementCount": 1}, 3: {"elementCount": 0}}),
    ("tsx nested tag in an attribute", "tsx", "x = <A b={<C/>} d>\n",
     [("A", "code_literal"), ("b", "code_function"), ("C", "code_literal"), ("d", "code_function")],
     {0: {"inTag": 0, "savedTagCount": 0, "elementCount": 1, "braceDepth": 0}}),
    ("html", "html", "<!-- c --><p class=\"a\">if {x.y(1)}</p>\n",
     [("<!-- c -->", "code_comment"), ("p", "code_literal"), ("class", "code_function"), ("\"a\"", "code_literal"),
      ("if", "none"), ("x", "none"), ("y", "code_function"), ("1", "code_literal")], {}),
    ("html open comment", "html", "a <!-- b\nc --> d\n",
     [("<!-- b\n", "code_comment"), ("c -->", "code_comment"), ("d", "none")],
     {0: {"inMarkupComment": 1}, 1: {"inMarkupComment": 0}}),
    ("markdown fence", "markdown", "```js\ncode here\n``\n```x\n~~~\n```\nafter *em*\n",
     [("```", "code_keyword"), ("js\n", "code_directive"), ("code here\n", "code_literal"), ("``\n", "code_literal"),
      ("```x\n", "code_literal"), ("~~~\n", "code_literal"), ("```", "code_keyword"), ("after ", "code_text"),
      ("*", "code_keyword"), ("em", "code_text"), ("*", "code_keyword")],
     {0: {"fenceChar": 96, "fenceLength": 3}, 4: {"fenceChar": 96}, 5: {"fenceChar": 0, "fenceLength": 0}}),
    ("markdown blocks", "markdown", "####### no\n## Yes\n- item\n12. n\n> q\n   * x\n",
     [("####### no\n", "code_text"), ("##", "code_keyword"), (" Yes\n", "code_text"), ("-", "code_keyword"),
      ("12.", "code_keyword"), (">", "code_keyword"), (" q\n", "code_text"), ("   ", "code_text"), ("*", "code_keyword")], {}),
    ("markdown open inline code", "markdown", "a ``code\nmore` x`` b\n",
     [("a ", "code_text"), ("``code\n", "code_literal"), ("more` x``", "code_literal"), (" b", "code_text")],
     {0: {"inlineCodeTicks": 2}, 1: {"inlineCodeTicks": 0}}),
    ("markdown inline", "markdown", "![img](a.png) and [x](http://y) \\* <https://z> `c` __b__\n",
     [("![", "code_keyword"), ("img", "code_text"), ("]", "code_property"),
      ("(a.png)", "code_literal"), ("[", "code_property"), ("(http://y)", "code_literal"), ("\\*", "code_directive"),
      ("<https://z>", "code_literal"), ("`c`", "code_literal"), ("__", "code_keyword"), ("b", "code_text"),
      ("__", "code_keyword")], {}),
    ("markdown comment", "markdown", "a <!-- b\nc --> d\n",
     [("<!-- b\n", "code_comment"), ("c -->", "code_comment"), (" d", "code_text")], {0: {"inMarkupComment": 1}}),
]


def check_overflow():
    # 40 one-byte tokens of alternating classes: 31 spans, then the rest.
    line = "a;" * 20 + "\n"
    calls = run("javascript", line)
    spans = calls[0][0]
    if len(spans) != 32:
        fail(f"overflow: {len(spans)} spans, want 32")
    else:
        for k in range(31):
            want = (k, k + 1, "none" if k % 2 == 0 else "code_text")
            if spans[k] != want:
                fail(f"overflow: span {k} is {spans[k]}, want {want}")
        if spans[31] != (31, len(line), "code_text"):
            fail(f"overflow: rest span {spans[31]}")
    # A string opened by the 35th token stays open past the full output.
    text = "a;" * 17 + "\"open\nstill\" x\n"
    calls = run("javascript", text)
    check_state("string after overflow", calls, 0, {"inString": 1, "stringQuote": 34})
    second = calls[1][0]
    start = text.index("still")
    if second[0] != (start, start + 6, "code_literal"):
        fail(f"string after overflow: next call starts {second[0]}")


def check_stacks():
    # More nesting than the fixed stacks hold is absorbed.
    deep = "x = " + "<a b={" * 40 + "1" + "}>" * 40 + "\n"
    calls = run("tsx", deep)
    state = calls[-1][1]
    if state.get("savedTagCount", 0) > 32 or state.get("elementCount", 0) > 32:
        fail(f"deep tags: {state}")
    elements = "<a>" * 40 + "\n" + "</a>" * 45 + "\n"
    calls = run("html", elements)
    check_state("deep elements", calls, 0, {"elementCount": 32})
    check_state("deep elements", calls, 1, {"elementCount": 0})


TOKENS = ["a", "foo", "return", "if", "None", "self", "@x", "$y", "_z", "12", "3.5e", "0x1F", " ", "  ", "\t", "(", ")",
          "{", "}", "[", "]", "<", ">", "</", "/>", "<!--", "-->", "/*", "*/", "//", "#", "--", "-", "*", "**", "`",
          "```", "~~~", "~", "\"", "'", "\\", ":", ": ", ",", ";", "=", "!", "%", "&", "|", "?", "---", "...", "![",
          "<https://", "\r", "\xc3\xa9", "\xe2\x94\x80", "\xff", "\x00", "'\\u{41}'", "'a'", "div", "class"]


def check_random(seed):
    """True when some call filled its output (so the rest span was seen)."""
    rng = random.Random(seed)
    filled = False
    for language in LANGUAGES:
        lines = []
        for _ in range(rng.randint(40, 120)):
            count = rng.choice([0, 1, 3, 10, 30, 60])
            lines.append("".join(rng.choice(TOKENS) for _ in range(count)))
        text = "\n".join(lines)
        if rng.random() < 0.5:
            text += "\n"
        data = text.encode("latin-1")
        calls = run(language, data)
        expected = lines_of(data)
        if len(calls) != len(expected):
            fail(f"random {language} seed {seed}: {len(calls)} calls for {len(expected)} lines")
            continue
        for (spans, _), (start, end) in zip(calls, expected):
            where = f"random {language} seed {seed} line {data[start:end]!r}"
            if not 1 <= len(spans) <= 32:
                fail(f"{where}: {len(spans)} spans")
                continue
            at = start
            for s, e, cls in spans:
                if s != at or e <= s or cls not in CLASSES:
                    fail(f"{where}: span {(s, e, cls)} at {at}")
                    break
                at = e
            if at != end:
                fail(f"{where}: spans end at {at}, line at {end}")
            filled = filled or len(spans) == 32
            if len(spans) == 32 and (spans[-1][2] != "code_text" or spans[-1][1] != end):
                fail(f"{where}: 32nd span {spans[-1]} is not the rest")
            for k in range(1, min(len(spans), 31)):
                if spans[k][2] == spans[k - 1][2]:
                    fail(f"{where}: neighbours {spans[k - 1]} and {spans[k]} share a class unmerged")
            if language == "plain" and len(spans) != 1:
                fail(f"{where}: plain gave {len(spans)} spans")
    return filled


def check_arguments():
    for args, why in [([], "no language"), (["cobol"], "unknown language"), (["--frob", "rust"], "unknown option"),
                      (["rust", "go"], "two languages")]:
        proc = subprocess.run([TOOL, *args], input=b"x\n", capture_output=True, timeout=30)
        if proc.returncode != 2 or not proc.stderr.strip() or proc.stdout:
            fail(f"arguments {args} ({why}): exit {proc.returncode}, stderr {proc.stderr!r}")
    proc = subprocess.run([TOOL, "go"], input=b"", capture_output=True, timeout=30)
    if proc.returncode != 0 or proc.stdout:
        fail(f"empty input: exit {proc.returncode}, output {proc.stdout!r}")
    proc = subprocess.run([TOOL, "go"], input=b"x\n", capture_output=True, timeout=30)
    if proc.stdout != b"0 1 none\n1 2 code_text\n":
        fail(f"without --state: {proc.stdout!r}")
    # --help: the usage on standard output, every language named, exit 0.
    proc = subprocess.run([TOOL, "--help"], input=b"", capture_output=True, timeout=30)
    named = proc.stdout.decode(errors="replace").split()
    if proc.returncode != 0 or "--state" not in proc.stdout.decode(errors="replace") or \
            any(language not in named for language in LANGUAGES):
        fail(f"--help: exit {proc.returncode}, output {proc.stdout!r}")


def main():
    global TOOL
    TOOL = sys.argv[1]
    for name, language, text, pieces in WORD_CASES:
        check_pieces(name, language, text, pieces)
    for name, language, text, pieces, states in SCAN_CASES:
        calls = check_pieces(name, language, text, pieces)
        for index, want in states.items():
            if index >= len(calls):
                fail(f"{name}: no call {index}")
            else:
                check_state(name, calls, index, want)
    check_overflow()
    check_stacks()
    check_arguments()
    if not any([check_random(seed) for seed in range(4)]):
        fail("no random line filled the span output")
    if FAILURES:
        print(f"{len(FAILURES)} failures")
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
