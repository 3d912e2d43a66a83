#pragma once
// Bridge responses handed to python3 in one file: each as its length, a line
// feed and its bytes. kFramedResponsesPython defines `framed(path)`, which
// yields each response's text, and `parsed(text)`, which reads it with
// json and also answers the key lists of its objects, innermost first.
#include <string>
#include <vector>

namespace vorlin::test::bridge_json_check {

inline std::string framedResponses(const std::vector<std::string>& responses) {
  std::string joined;
  for (const std::string& r : responses) joined += std::to_string(r.size()) + "\n" + r;
  return joined;
}

inline constexpr const char* kFramedResponsesPython = R"(import json, sys
def framed(path):
    data = open(path, 'rb').read()
    at = 0
    while at < len(data):
        nl = data.index(b'\n', at)
        n = int(data[at:nl]); at = nl + 1
        yield data[at:at + n].decode('utf-8')
        at += n
def parsed(text):
    keys = []
    def hook(pairs):
        keys.append([k for k, _ in pairs])
        return dict(pairs)
    return json.loads(text, object_pairs_hook=hook), keys
)";

}  // namespace vorlin::test::bridge_json_check
