#include "host_script.hpp"

namespace vorlin::tools::host_script {

const char* const kDialogUsage = "";

bool runDialogCommand(Session& session, const Line& line) {
  (void)session;
  (void)line;
  return false;
}

}  // namespace vorlin::tools::host_script
