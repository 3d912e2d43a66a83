/*
 * Turns the environment into a log folder, two file paths and a format, and appends trace records
 * to the log file. The formatting and file work sits in one function taking plain views, so the
 * file sink and the panic capture share it. A TraceSink made here carries a raw pointer to its
 * struct, which must stay alive and in place while the sink is in use.
 */
#include "vorlin/debug/log.hpp"

#include "vorlin/root/files.hpp"
#include "vorlin/root/folders.hpp"

namespace vorlin::debug::root {

bool logFormatIsJson(std::optional<std::string_view> value) noexcept {
  if (!value) return true;
  return *value != "text";
}

Result<LogConfig> resolveLogConfig(EnvMap env, std::string_view bundleId) noexcept {
  LogConfig c;
  // Declared outside the else branch because folder may still view it when the paths are joined.
  char folderBuf[kLogFolderCapacity];
  std::string_view folder;
  if (auto dir = envLookup(env, "VORLIN_LOG_DIR")) {
    if (dir->size() > kLogFolderCapacity) return fail(ErrorName::NameTooLong);
    folder = *dir;
  } else {
    const FolderEnv fenv = envFromMap(env);
    folder = VORLIN_TRY(vorlin::root::resolveOne({.name = bundleId}, fenv,
                                                 static_cast<uint8_t>(vorlin::root::FolderKind::logs), folderBuf));
  }
  (void)c.folder.assign(folder);
  char pathBuf[kLogPathCapacity];
  (void)c.logFilePath.assign(VORLIN_TRY(vorlin::root::joinPath(folder, "vorlin.jsonl", pathBuf)));
  (void)c.panicFilePath.assign(VORLIN_TRY(vorlin::root::joinPath(folder, "last-panic.txt", pathBuf)));
  c.json = logFormatIsJson(envLookup(env, "VORLIN_LOG_FORMAT"));
  return c;
}

Status appendTraceRecord(std::string_view folder, std::string_view logFilePath, bool json,
                         const TraceRecord& record) noexcept {
  char buf[kTraceLineBound];
  std::string_view line;
  if (json) {
    line = vorlin::root::formatJsonLine(record, buf);
  } else {
    // One byte is held back so that the line feed fits even when the text fills its span.
    line = vorlin::root::formatTextBounded(record, std::span<char>(buf, kTraceLineBound - 1));
    if (!line.empty()) {
      buf[line.size()] = '\n';
      line = std::string_view(buf, line.size() + 1);
    }
  }
  // Nothing to write counts as success, and no folder is made for it.
  if (line.empty()) return {};
  (void)vorlin::root::makePath(folder, 0777);
  return vorlin::root::writeFile(logFilePath, line, {.append = true, .mode = kLogFileMode, .ownFile = true});
}

Status FileTraceSink::write(void* context, const TraceRecord* record) noexcept {
  auto* self = static_cast<FileTraceSink*>(context);
  (void)appendTraceRecord(self->folder.view(), self->logFilePath.view(), self->json, *record);
  return {};
}

Status FanoutTraceSink::write(void* context, const TraceRecord* record) noexcept {
  auto* self = static_cast<FanoutTraceSink*>(context);
  Status first{};
  for (const TraceSink& s : self->sinks) {
    Status r = s.emit(*record);
    // Only the first error is kept: results ok, E1, E2 answer E1.
    if (!r && first) first = r;
  }
  return first;
}

}  // namespace vorlin::debug::root
