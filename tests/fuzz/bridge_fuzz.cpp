// libFuzzer target over the page bridge's request parser and the two JSON
// scanners under it (scripts/fuzz.sh bridge builds and runs it): any input
// is read without a fault; a parsed request's members are spans of the
// input within their limits; the parser's scanner and the root scanner
// agree wherever their rules coincide (no vertical tab or form feed, no
// backslash); a member found is one value; and the input written as a
// command's result is either echoed verbatim or answered handler_failed,
// exactly as the root scanner judges it. Built with
// VORLIN_BRIDGE_FUZZ_SEEDS instead, the same file is a program that writes
// seed requests into the folder it is given.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#ifdef VORLIN_BRIDGE_FUZZ_SEEDS

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string_view seeds[] = {
      R"({"id":"1","command":"vorlin.window.create"})",
      R"({"payload":{"a":[1,{"b":"x\"y"}], "c" : null},"command":"app.save","id":"42"})",
      " \t\r\n{ \"id\" : \"7\" ,\n\"command\":\"c\" , \"payload\" : [ 1 , -2.5e3, true, false, null ] } \r\n",
      R"({"id":"1","command":"a","payload":1,"command":"b","payload":"two","id":"2"})",
      R"({"x":{"y":[1e999,-0,"\q\u00e9"]},"id":"1","command":"c","z":{}})",
      R"({"id":"1","command":"c","payload":{"name":"n","count":7,"rows":[[1,2],[3,4]],"flag":true}})",
      R"({"id":"1","command":"c","payload":[[[[[[[[[[]]]]]]]]]]})",
      "{\"a\":1,\x0b\"b\":[2,\x0c"
      "3],\"c\":\"\\\"\"}",
      R"({"id":"1","command":"c",})",
  };
  int n = 0;
  for (const std::string_view seed : seeds) {
    const std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 1;
    const bool ok = std::fwrite(seed.data(), 1, seed.size(), f) == seed.size();
    if (std::fclose(f) != 0 || !ok) return 1;
  }
  return 0;
}

#else

#include "vorlin/bridge/root.hpp"
#include "vorlin/root/json.hpp"

namespace {

using namespace vorlin;
using namespace vorlin::bridge::root;

bool within(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

bool holdsAny(std::string_view text, std::string_view bytes) { return text.find_first_of(bytes) != text.npos; }

void parsed(std::string_view text) {
  const auto r = parseRequest(text);
  if (!r) {
    if (r.error() != ErrorName::InvalidRequest) __builtin_trap();
    return;
  }
  const BridgeRequest& q = *r;
  if (q.id.empty() || q.id.size() > kMaxIdBytes || !within(q.id, text)) __builtin_trap();
  if (q.command.empty() || q.command.size() > kMaxCommandBytes || !within(q.command, text)) __builtin_trap();
  for (const char c : q.command) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == '"' || c == '/' || c == '\\') __builtin_trap();
  }
  if (holdsAny(q.id, "\"\\")) __builtin_trap();
  // The payload is one value of the text, or "null" when it has none.
  if (!within(q.payload, text)) {
    if (q.payload != "null") __builtin_trap();
    return;
  }
  size_t i = 0;
  if (!skipJsonValue(q.payload, i) || i != q.payload.size()) __builtin_trap();
}

void scanned(std::string_view text) {
  size_t i = 0;
  const bool bridgeOk = static_cast<bool>(skipJsonValue(text, i));
  size_t j = 0;
  const bool rootOk = vorlin::root::skipValueSpan(text, j);
  if (i > text.size() || j > text.size()) __builtin_trap();
  // The root scanner's extra white space and the parser's unchecked escapes
  // are their only differences.
  if (rootOk && !holdsAny(text.substr(0, j), "\x0b\x0c") && (!bridgeOk || i != j)) __builtin_trap();
  if (bridgeOk && !holdsAny(text.substr(0, i), "\\") && (!rootOk || i != j)) __builtin_trap();
  size_t k = 0;
  const bool container = static_cast<bool>(skipJsonContainer(text, k, '[', ']'));
  if (container && (text.empty() || text[0] != '[' || !bridgeOk || k != i)) __builtin_trap();
}

void looked(std::string_view text) {
  for (const std::string_view name : {"id", "payload", "a", ""}) {
    const auto v = vorlin::root::fieldValue(text, name);
    if (!v) continue;
    if (!within(*v, text)) __builtin_trap();
    size_t i = 0;
    if (!vorlin::root::skipValueSpan(*v, i) || i != v->size()) __builtin_trap();
  }
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\x0b' || c == '\x0c'; }

void echoed(std::string_view text) {
  static std::vector<char> out(kResponseBytes);
  const std::string_view response = writeSuccessResponse(out, "1", text);
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool one = text.empty() || vorlin::root::skipValueSpan(text, i);
  while (one && i < text.size() && isBlank(text[i])) ++i;
  one = one && (text.empty() || i == text.size());
  const std::string_view result = text.empty() ? std::string_view("null") : text;
  const std::string want = one ? R"({"id":"1","ok":true,"result":)" + std::string(result) + "}"
                               : R"({"id":"1","ok":false,"error":{"code":"handler_failed",)"
                                 R"("message":"Bridge command returned invalid JSON"}})";
  if (response != want) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size heap copy, so that AddressSanitizer sees any overread.
  const std::vector<char> bytes(data, data + size);
  const std::string_view text(bytes.data(), bytes.size());
  parsed(text);
  scanned(text);
  looked(text);
  echoed(text);
  return 0;
}

#endif
