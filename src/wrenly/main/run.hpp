#pragma once
// The dictation app's run, shared by its process and by the program that
// lets a test driver steer it.
#include <optional>

#include "vorlin/automation/server.hpp"

namespace wrenly::main {

// Runs the app to its end on the framework's runner and returns the
// process's exit status: 0 after a normal end, 1 after a failure (its
// error printed), 2 for a service setting that cannot be used. With
// `automation`, a test driver steers it through that server's folder.
[[nodiscard]] int runZudor(int argc, char** argv,
                           const std::optional<vorlin::automation::server::Server>& automation) noexcept;

}  // namespace wrenly::main
