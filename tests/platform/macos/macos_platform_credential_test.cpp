#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "host/vorlin_appkit.h"
#include "standin/keychain.hpp"
#include "support/test_support.hpp"
#include "vorlin/platform/macos/root.hpp"
#include "vorlin/root/page_alloc.hpp"

namespace vorlin::test::macos_credential_tests {

using namespace vorlin::platform::macos::root;
using E = ErrorName;
using vorlin::platform::types::Credential;
using vorlin::platform::types::CredentialKey;

// A platform record without a host (the credential slots need none) and a
// home folder of the test's own.
struct CredentialFixture {
  CredentialFixture() {
    if (const char* h = std::getenv("HOME")) savedHome = h;
    setenv("HOME", dir.path().c_str(), 1);
    record = create(nullptr, "demo", "Demo Window").value();
    p = vorlin::platform::macos::root::platform(record);
  }
  ~CredentialFixture() {
    pageDelete(record);
    standin::keychain::setRefuseWrites(false);
    if (savedHome) {
      setenv("HOME", savedHome->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  [[nodiscard]] const PlatformServices& s() const { return p.services; }

  TempDir dir;
  std::optional<std::string> savedHome;
  MacPlatform* record = nullptr;
  Platform p{};
};

std::span<const uint8_t> bytesOf(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(MacPlatformCredentials, SlotsReachTheUsersStore) {
  CredentialFixture f;
  EXPECT_TRUE(f.p.supports(PlatformFeature::credentials));
  uint8_t buffer[16];
  const CredentialKey key{"wrenly", "device-token"};
  EXPECT_EQ(errorOf(f.s().getCredential(f.s().context, key, std::span(buffer))), E::CredentialNotFound);
  EXPECT_EQ(errorOf(f.s().deleteCredential(f.s().context, key)), E::CredentialNotFound);

  ASSERT_TRUE(f.s().setCredential(f.s().context, Credential{"wrenly", "device-token", bytesOf("wz1.secret")}));
  // The store itself holds the item: the slot went through the host to it.
  uint8_t direct[16];
  EXPECT_EQ(standin::keychain::get("wrenly", "device-token", direct), size_t{10});

  const auto got = f.s().getCredential(f.s().context, key, std::span(buffer));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data(), buffer);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(got->data()), got->size()), "wz1.secret");
  EXPECT_EQ(errorOf(f.s().getCredential(f.s().context, key, std::span(buffer, 9))), E::NoSpaceLeft);

  // The store's own error names come through.
  EXPECT_EQ(errorOf(f.s().setCredential(f.s().context, Credential{"", "x", bytesOf("y")})),
            E::InvalidCredentialOptions);
  const std::string longAccount(257, 'a');
  EXPECT_EQ(errorOf(f.s().setCredential(f.s().context, Credential{"wrenly", longAccount, bytesOf("y")})),
            E::CredentialFieldTooLarge);
  standin::keychain::setRefuseWrites(true);
  EXPECT_EQ(errorOf(f.s().setCredential(f.s().context, Credential{"wrenly", "device-token", bytesOf("z")})),
            E::InputOutput);
  standin::keychain::setRefuseWrites(false);

  ASSERT_TRUE(f.s().deleteCredential(f.s().context, key));
  EXPECT_EQ(errorOf(f.s().getCredential(f.s().context, key, std::span(buffer))), E::CredentialNotFound);
}

TEST(MacPlatformCredentials, HostFunctionsAnswerErrorValues) {
  CredentialFixture f;
  const auto code = [](E e) { return static_cast<uint32_t>(e); };
  uint8_t buffer[8];
  EXPECT_EQ(vorlin_appkit_credential_set("svc", 3, "me", 2, reinterpret_cast<const uint8_t*>("abc"), 3), 0u);
  EXPECT_EQ(vorlin_appkit_credential_get("svc", 3, "me", 2, buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(buffer), 3), "abc");
  // Too small a buffer learns the length it needs, nothing copied; capacity 0 asks for it.
  buffer[0] = 'x';
  EXPECT_EQ(vorlin_appkit_credential_get("svc", 3, "me", 2, buffer, 2), 3);
  EXPECT_EQ(vorlin_appkit_credential_get("svc", 3, "me", 2, buffer, 0), 3);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(vorlin_appkit_credential_get("svc", 3, "you", 3, buffer, 8), -int64_t{code(E::CredentialNotFound)});
  // Null texts are empty; a null buffer is no size query; a null secret with a length is refused.
  EXPECT_EQ(vorlin_appkit_credential_get(nullptr, 3, "me", 2, buffer, 8), -int64_t{code(E::InvalidCredentialOptions)});
  EXPECT_EQ(vorlin_appkit_credential_get("svc", 3, "me", 2, nullptr, 8), -int64_t{code(E::InvalidCredentialOptions)});
  EXPECT_EQ(vorlin_appkit_credential_get("svc", 3, "me", 2, nullptr, 0), -int64_t{code(E::InvalidCredentialOptions)});
  EXPECT_EQ(vorlin_appkit_credential_set("svc", 3, "me", 2, nullptr, 4), code(E::InvalidCredentialOptions));
  // Service and account are UTF-8 texts.
  EXPECT_EQ(vorlin_appkit_credential_set("\xff", 1, "me", 2, reinterpret_cast<const uint8_t*>("a"), 1),
            code(E::InvalidCredentialOptions));
  // An empty secret is refused before the store is touched, even with writes refused.
  standin::keychain::setRefuseWrites(true);
  EXPECT_EQ(vorlin_appkit_credential_set("svc", 3, "empty", 5, nullptr, 0), code(E::InvalidCredentialOptions));
  EXPECT_EQ(vorlin_appkit_credential_set("svc", 3, "me", 2, reinterpret_cast<const uint8_t*>(""), 0),
            code(E::InvalidCredentialOptions));
  standin::keychain::setRefuseWrites(false);
  EXPECT_EQ(vorlin_appkit_credential_get("svc", 3, "me", 2, buffer, sizeof buffer), 3);
  // An empty secret already in the store reads as no item.
  ASSERT_TRUE(standin::keychain::set("svc", "empty", {}));
  EXPECT_EQ(vorlin_appkit_credential_get("svc", 3, "empty", 5, buffer, 8), -int64_t{code(E::CredentialNotFound)});
  EXPECT_EQ(vorlin_appkit_credential_delete("svc", 3, "me", 2), 0u);
  EXPECT_EQ(vorlin_appkit_credential_delete("svc", 3, "me", 2), code(E::CredentialNotFound));
}

}  // namespace vorlin::test::macos_credential_tests
