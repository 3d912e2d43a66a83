#include "standin/call_log.hpp"

namespace vorlin::standin::call_log {
namespace {

Sink gSink = nullptr;
void* gContext = nullptr;

}  // namespace

void setSink(Sink sink, void* context) noexcept {
  gSink = sink;
  gContext = context;
}

bool hasSink() noexcept { return gSink != nullptr; }

void note(std::string_view line) noexcept {
  if (gSink != nullptr) gSink(gContext, line);
}

}  // namespace vorlin::standin::call_log
