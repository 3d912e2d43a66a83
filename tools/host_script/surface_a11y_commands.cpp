// vorlin-host-script: a surface's accessibility nodes and what assistive
// technology asks of its elements (to be filled in).
#include "host_script.hpp"

namespace vorlin::tools::host_script {

const char* const kAccessibilityNodeUsage = "";

bool runAccessibilityNodeCommand(Session& session, const Line& line) {
  (void)session;
  (void)line;
  return false;
}

}  // namespace vorlin::tools::host_script
