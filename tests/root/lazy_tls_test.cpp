// Per-thread scratch is never missing: a failed allocation stops the program
// through the panic path instead of handing out null.
#include "vorlin/root/lazy_tls.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "vorlin/root/panic_hook.hpp"
#include "vorlin/root/stderr_lock.hpp"

using namespace vorlin;

namespace {

// Larger than any address space the kernel hands out: every allocation of it fails.
struct Unallocatable {
  unsigned char bytes[1ull << 47];
};

// A realistic scratch: 64 MiB, which a small address-space limit refuses.
struct LargeScratch {
  unsigned char bytes[64u << 20];
};

// Lowers this process's address-space limit to what it maps now plus `slack`.
void limitAddressSpace(size_t slack) {
  std::ifstream status("/proc/self/status");
  std::string key;
  size_t kib = 0;
  while (status >> key) {
    if (key == "VmSize:") {
      status >> kib;
      break;
    }
  }
  if (kib == 0) std::abort();
  const rlimit lim{kib * 1024 + slack, kib * 1024 + slack};
  if (setrlimit(RLIMIT_AS, &lim) != 0) std::abort();
}

void exitingHook(std::string_view message) noexcept {
  std::string line = "hooked: ";
  line.append(message);
  writeStderrLine(line);
  _exit(7);
}

void returningHook(std::string_view) noexcept { writeStderrLine("hook returned"); }

}  // namespace

TEST(LazyTlsDeathTest, AFailedAllocationStopsWithTheScratchMessage) {
  EXPECT_DEATH((void)LazyTls<Unallocatable>::get(), "^panic: out of memory allocating per-thread canvas scratch\n$");
}

TEST(LazyTlsDeathTest, AnAddressSpaceLimitStopsTheFirstUse) {
  EXPECT_DEATH(
      {
        limitAddressSpace(16u << 20);
        (void)LazyTls<LargeScratch>::get();
      },
      "panic: out of memory allocating per-thread canvas scratch");
}

TEST(LazyTlsDeathTest, TheInstalledHookDecidesHowToStop) {
  EXPECT_EXIT(
      {
        setPanicHook(&exitingHook);
        (void)LazyTls<Unallocatable>::get();
      },
      testing::ExitedWithCode(7), "hooked: out of memory allocating per-thread canvas scratch");
  // A hook that returns cannot make the floor go on.
  EXPECT_DEATH(
      {
        setPanicHook(&returningHook);
        (void)LazyTls<Unallocatable>::get();
      },
      "hook returned\npanic: out of memory allocating per-thread canvas scratch");
}

TEST(LazyTls, TheScratchComesValueInitialisedAndStaysTheThreadsOwn) {
  struct Counted {
    int first = 41;
    unsigned char zeroed[8192];
  };
  Counted* c = LazyTls<Counted>::get();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->first, 41);
  for (const unsigned char b : c->zeroed) ASSERT_EQ(b, 0);
  c->first = 42;
  EXPECT_EQ(LazyTls<Counted>::get()->first, 42);
}
