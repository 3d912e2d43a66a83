#pragma once
// Where the app keeps its files and who it is: the settings and recording
// paths in the app's preferences and caches folders, its own executable's
// path, and the install identifier drawn at start.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/root/env.hpp"
#include "wrenly/main/model.hpp"

namespace wrenly::main {

inline constexpr std::string_view kAppId = "wrenly-voice";
inline constexpr std::string_view kSettingsFileName = "settings.json";
inline constexpr std::string_view kRecordingFileName = "take.wav";

using PathText = Text<kPathBytes>;

// `folder` + "/" (unless it ends in one) + `name` when the whole fits in
// 512 bytes, else empty; an empty folder gives the bare name.
[[nodiscard]] PathText fileIn(std::string_view folder, std::string_view name) noexcept;

// The app's folder of `kind` (0 preferences, 1 caches), created with its
// parents (a failure to create is not examined), with `name` in it; empty
// when the folder cannot be worked out or the path does not fit.
[[nodiscard]] PathText appFile(const vorlin::debug::root::FolderEnv& env, uint8_t kind,
                               std::string_view name) noexcept;

// This program's canonical path; empty when it cannot be had or does not
// fit whole in 512 bytes (a cut path would name another file).
[[nodiscard]] PathText executablePath() noexcept;

// 24 characters of "abcdefghijklmnopqrstuvwxyz0123456789", character i the
// one at (byte i mod 36).
inline constexpr size_t kInstallIdLength = 24;
[[nodiscard]] Text<kInstallIdLength> installIdFrom(std::span<const uint8_t, kInstallIdLength> random) noexcept;
// A fresh candidate from the system's random source; empty when it fails.
[[nodiscard]] Text<kInstallIdLength> drawInstallId() noexcept;
// The candidate drawn at start, kept for the life of the process.
[[nodiscard]] Text<kInstallIdLength>& startupInstallId() noexcept;

}  // namespace wrenly::main
