#include "standin/session_script.hpp"

// Empty forms until the driver lands.
namespace vorlin::standin::session_script {
void startFromEnvironment() noexcept {}
uint32_t runScript(std::string_view, std::FILE*) noexcept { return 0; }
void noteBinding(uint32_t, int32_t) noexcept {}
void noteUnbound() noexcept {}
void notePaste(std::string_view) noexcept {}
void notePasteboardWrite(std::string_view) noexcept {}
void noteCapture(std::string_view, uint64_t) noexcept {}
void noteExit(std::string_view) noexcept {}
bool isBound() noexcept { return false; }
uint64_t pasteNotes() noexcept { return 0; }
}  // namespace vorlin::standin::session_script
