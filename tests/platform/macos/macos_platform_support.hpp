/*
 * Gives each test its own host and platform record, takes the service table out of the record, and
 * hands slots and context on through s() and ctx(); teardown goes through the record alone.
 */
#pragma once
// A host on the virtual clock with its macOS platform record, for the
// platform's slot tests.
#include "host/host_support.hpp"
#include "vorlin/platform/macos/root.hpp"

namespace vorlin::test {

struct MacPlatformFixture {
  MacPlatformFixture() {
    host = createHost();
    record = platform::macos::root::create(host, "demo", "Demo Window").value();
    p = platform::macos::root::platform(record);
  }
  ~MacPlatformFixture() {
    // A test that destroys the record itself must set it to null, or it is destroyed twice.
    if (record != nullptr) platform::macos::root::MacPlatform::destroy(record);
  }
  MacPlatformFixture(const MacPlatformFixture&) = delete;
  MacPlatformFixture& operator=(const MacPlatformFixture&) = delete;

  [[nodiscard]] host::VorlinAppKitHost& hostObj() const { return *hostObject(host); }
  [[nodiscard]] platform::types::PlatformServices& s() { return p.services; }
  [[nodiscard]] void* ctx() const { return p.services.context; }

  void* host = nullptr;
  platform::macos::root::MacPlatform* record = nullptr;
  platform::types::Platform p{};
};

}  // namespace vorlin::test
