#include "host_script.hpp"

namespace vorlin::tools::host_script {

const char* const kViewUsage = "";

bool runViewCommand(Session& session, const Line& line) {
  (void)session;
  (void)line;
  return false;
}

}  // namespace vorlin::tools::host_script
