/*
 * Keeps the activities now held in a fixed table under one mutex, with a running total of those
 * begun. Beginning one claims the first free slot and returns a token; ending it or asking for its
 * options searches for that token.
 */
#include "standin/process_activity.hpp"

#include <mutex>

#include "vorlin/root/fixed.hpp"

namespace vorlin::standin::process_activity {

namespace {

struct Held {
  uint64_t token = 0;  // 0: free
  uint64_t options = 0;
  FixedBytes<kMaxReasonBytes> reason;
};

std::mutex gLock;
Held gHeld[kCapacity];
uint64_t gNextToken = 1;
uint64_t gBegun = 0;

}  // namespace

uint64_t begin(uint64_t options, std::string_view reason) noexcept {
  std::lock_guard<std::mutex> g(gLock);
  for (Held& h : gHeld) {
    if (h.token != 0) continue;
    // Slots are reused but the number moves on, so a token already ended does not match the slot's
    // next holder.
    h.token = gNextToken++;
    h.options = options;
    h.reason.assignTruncated(reason);
    // Counts successful begins only, and end never lowers it.
    ++gBegun;
    return h.token;
  }
  return 0;
}

void end(uint64_t token) noexcept {
  if (token == 0) return;
  std::lock_guard<std::mutex> g(gLock);
  for (Held& h : gHeld) {
    // Resetting the whole slot zeroes its token, which frees it.
    if (h.token == token) h = Held{};
  }
}

size_t heldCount() noexcept {
  std::lock_guard<std::mutex> g(gLock);
  size_t n = 0;
  for (const Held& h : gHeld) n += h.token != 0 ? 1 : 0;
  return n;
}

uint64_t begunCount() noexcept {
  std::lock_guard<std::mutex> g(gLock);
  return gBegun;
}

uint64_t optionsOf(uint64_t token) noexcept {
  if (token == 0) return 0;
  std::lock_guard<std::mutex> g(gLock);
  for (const Held& h : gHeld) {
    if (h.token == token) return h.options;
  }
  return 0;
}

bool heldWithReason(std::string_view reason) noexcept {
  std::lock_guard<std::mutex> g(gLock);
  for (const Held& h : gHeld) {
    if (h.token != 0 && h.reason.view() == reason) return true;
  }
  return false;
}

}  // namespace vorlin::standin::process_activity
