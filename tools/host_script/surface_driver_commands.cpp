// vorlin-host-script: a surface's scroll drivers (to be filled in).
#include "host_script.hpp"

namespace vorlin::tools::host_script {

const char* const kScrollDriverUsage = "";

bool runScrollDriverCommand(Session& session, const Line& line) {
  (void)session;
  (void)line;
  return false;
}

}  // namespace vorlin::tools::host_script
