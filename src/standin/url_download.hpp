#pragma once
// The URL session as the stand-in keeps it, for audio streams and cache
// downloads. It reaches no network: a test names the file that every URL
// serves, with the HTTP status of the answer or a transport error.
//
// A download copies the served file into a temporary file of its own and,
// after the scripted delay on the application's clock, hands that file to
// its completion (on the main thread: the stand-in's session queue is the
// main queue); the temporary file is deleted once the completion returns,
// unless the completion moved it away.
#include <cstdint>
#include <string_view>

#include "standin/application.hpp"
#include "standin/wav_file.hpp"

namespace vorlin::standin::url_download {

// --- what the tests script
// The file every URL serves (empty: none, which is a transport error),
// the HTTP status (200 success), a transport error, and how long a
// download takes on the application's clock.
void serve(std::string_view filePath, int32_t httpStatus, bool transportError, uint64_t delayMs) noexcept;
void reset() noexcept;
[[nodiscard]] uint64_t downloadsStarted() noexcept;
[[nodiscard]] uint64_t downloadsCancelled() noexcept;

// --- a stream: the served file read as audio; notFound when the answer
// is an error or not 200.
[[nodiscard]] wav_file::ReadResult openStream(std::string_view url, wav_file::Samples& out) noexcept;

// --- download tasks
// The completion: `file` is the downloaded file (empty with an error),
// `httpStatus` the answer's status, `path` and `value` what the caller
// gave at the start.
using Completion = void (*)(std::string_view file, int32_t httpStatus, bool error, std::string_view path,
                            uint64_t value) noexcept;
// A task id (never 0), or 0 when no task can be made (16 run at a time).
[[nodiscard]] uint64_t startDownload(Application& app, std::string_view url, Completion completion,
                                     std::string_view path, uint64_t value) noexcept;
// A task that completed or was cancelled is ignored.
void cancel(uint64_t task) noexcept;
[[nodiscard]] bool running(uint64_t task) noexcept;

}  // namespace vorlin::standin::url_download
