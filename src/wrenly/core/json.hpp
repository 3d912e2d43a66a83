#pragma once
// The app's JSON reader: parses a text into values that live in a
// caller-supplied fixed arena (the model's JSON scratch area), so a parse
// never allocates; running out of arena is a parse failure. Objects keep
// the first of duplicate keys; nesting deeper than a limit is refused.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace wrenly::core::json {

// Filled in with the reader.
}  // namespace wrenly::core::json
