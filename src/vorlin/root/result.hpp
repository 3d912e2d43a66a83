#pragma once
// Fallible results: a value or one ErrorName. Nothing in the project throws.
#include <expected>
#include <utility>

#include "vorlin/root/error_name.hpp"

namespace vorlin {

template <class T>
using Result = std::expected<T, ErrorName>;
using Status = std::expected<void, ErrorName>;

[[nodiscard]] constexpr std::unexpected<ErrorName> fail(ErrorName e) noexcept { return std::unexpected(e); }

// Error code of a status, Success when it holds a value.
template <class T>
[[nodiscard]] inline ErrorName errorOf(const std::expected<T, ErrorName>& r) noexcept {
  return r ? ErrorName::Success : r.error();
}

namespace detail {
// constexpr so that VORLIN_TRY also works in constant expressions (the
// byte counts of field lists).
template <class T>
constexpr T unwrapTry(std::expected<T, ErrorName>&& r) {
  return std::move(*r);
}
constexpr void unwrapTry(std::expected<void, ErrorName>&&) {}
}  // namespace detail

}  // namespace vorlin

#define VORLIN_TRY_CAT2(a, b) a##b
#define VORLIN_TRY_CAT(a, b) VORLIN_TRY_CAT2(a, b)
#define VORLIN_TRY_IMPL(expr, tmp)                                           \
  ({                                                                         \
    auto tmp = (expr);                                                       \
    if (!tmp) return std::unexpected(tmp.error());                           \
    ::vorlin::detail::unwrapTry(std::move(tmp));                             \
  })
// Evaluates a Result/Status expression; on error returns it from the caller,
// else yields the value (nothing for Status).
#define VORLIN_TRY(expr) VORLIN_TRY_IMPL(expr, VORLIN_TRY_CAT(vorlin_try_, __COUNTER__))
