#pragma once
// The user's credential store: generic-password items, each a secret found
// by its service and account. It lives in one file of the user's,
// <home>/Library/Keychains/standin-keychain (mode 0600, in a 0700 folder),
// one item per line, its three fields the lower-case hex of their bytes,
// separated by one space:
//
//   hex(service) hex(account) hex(secret)\n
//
// Every change replaces the file whole and atomically. A file that is not
// exactly of this form makes the whole store unreadable (InputOutput), so
// no change ever drops an item it could not read. Process-wide and
// thread-safe; secrets are never logged.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/root/result.hpp"

namespace vorlin::standin::keychain {

inline constexpr size_t kMaxServiceBytes = 256;
inline constexpr size_t kMaxAccountBytes = 256;
inline constexpr size_t kMaxSecretBytes = 4096;
// A larger file is no store of ours: it is refused unread.
inline constexpr size_t kMaxStoreBytes = size_t{1} << 20;

inline constexpr std::string_view kFolder = "Library/Keychains";
inline constexpr std::string_view kFileName = "standin-keychain";

// Copies the secret of the item into `out` and answers its length.
// CredentialNotFound when there is no such item, NoSpaceLeft when the secret
// is longer than `out`, InputOutput when the store cannot be read.
[[nodiscard]] Result<size_t> get(std::string_view service, std::string_view account, std::span<uint8_t> out) noexcept;
// Updates the item's secret, or adds the item.
[[nodiscard]] Status set(std::string_view service, std::string_view account, std::span<const uint8_t> secret) noexcept;
// Removes the item; CredentialNotFound when there is none.
[[nodiscard]] Status remove(std::string_view service, std::string_view account) noexcept;

// All three refuse an empty service or account (InvalidCredentialOptions)
// and fields over their limits (CredentialFieldTooLarge) before they touch
// the file.

// Test hook: while on, `set` and `remove` fail with InputOutput, as on a
// store that cannot be written.
void setRefuseWrites(bool refuse) noexcept;

}  // namespace vorlin::standin::keychain
