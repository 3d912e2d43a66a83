#pragma once
// Path elements written briefly in the tests of paths: a verb and up to
// three points.
#include "vorlin/draw/commands.hpp"

namespace vorlin::test {

inline commands::PathElement el(commands::CanvasPathVerb verb, commands::Point a = {}, commands::Point b = {},
                                commands::Point c = {}) {
  return commands::PathElement{a, b, c, verb};
}

}  // namespace vorlin::test
