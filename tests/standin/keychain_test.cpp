/*
 * Checks the keychain store through its set, get and remove calls and through the file they leave
 * on disk. Each test builds a KeychainHome, which redirects HOME, so the store path is a fresh
 * one; put and read then wrap the calls for string arguments and results. Several tests go round
 * the calls, either planting a file, link or folder where the store belongs or reading the raw
 * bytes back, so the file format is pinned as well as the behaviour. HOME, the umask and the
 * refuse-writes switch are shared by the process, so a test that changes one has to put it back.
 */
#include "standin/keychain.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"

namespace vorlin::test::keychain_tests {

namespace kc = standin::keychain;
using E = ErrorName;

// Points HOME at a fresh folder for the test and puts the old value and the
// write knob back afterwards.
class KeychainHome {
 public:
  // The old HOME is copied into a string before setenv, because the pointer getenv returns may not
  // survive the change.
  KeychainHome() {
    if (const char* h = std::getenv("HOME")) saved_ = h;
    setenv("HOME", dir.path().c_str(), 1);
    kc::setRefuseWrites(false);
  }
  // Runs even when a failed ASSERT leaves the test early, so a refusal switched on halfway through
  // a test cannot reach the next one. A HOME that was not set goes back to not set, which differs
  // from an empty one.
  ~KeychainHome() {
    kc::setRefuseWrites(false);
    if (saved_) {
      setenv("HOME", saved_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  [[nodiscard]] std::string folder() const { return dir.path() + "/Library/Keychains"; }
  [[nodiscard]] std::string store() const { return folder() + "/standin-keychain"; }

  // Built before the constructor body uses its path and destroyed after the destructor body, so
  // HOME no longer points at the folder when this object goes.
  TempDir dir;

 private:
  // Empty when HOME was not set at the start.
  std::optional<std::string> saved_;
};

// The span borrows the characters: the string behind it must outlive the call it is passed to.
std::span<const uint8_t> bytesOf(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

Status put(std::string_view service, std::string_view account, std::string_view secret) {
  return kc::set(service, account, bytesOf(secret));
}

// The secret, or the error; read into a buffer of `room` bytes.
Result<std::string> read(std::string_view service, std::string_view account, size_t room = 4096) {
  // A room of 0 gives an empty buffer, which is how the too-small case is reached with no bytes at
  // all.
  std::vector<uint8_t> out(room);
  const auto n = kc::get(service, account, out);
  if (!n) return fail(n.error());
  // Built from the returned length, so NUL bytes inside a secret survive and the unused rest of
  // the buffer is left out.
  return std::string(reinterpret_cast<const char*>(out.data()), *n);
}

// Lists dot files too, so a leftover temporary file would show whatever its name. Throws when the
// folder does not exist.
std::set<std::string> names(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// lstat does not follow a link, so a symbolic link fails the S_ISREG and S_ISDIR checks made on
// the result. If the call fails, the test is marked failed and the mode returned is 0.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

TEST(Keychain, SetGetUpdateRemoveKeepsTheOtherItems) {
  KeychainHome home;
  struct Item {
    std::string service, account, secret;
  };
  // Some items share a service and others an account, so a lookup by one field alone would mix
  // them up. The fourth holds a space and line feeds, the characters that separate fields and
  // lines in the file, and its secret needs the explicit length 5 because it starts with a NUL.
  const std::vector<Item> items = {
      {"wrenly.device", "token", "wz1.abc"},
      {"wrenly.device", "other", "second"},
      {"other.service", "token", "third"},
      {"s p a c e", "line\nfeed", std::string("\0\xff \n\x7f", 5)},
      {"empty secret", "me", ""},
  };
  for (const Item& i : items) ASSERT_TRUE(put(i.service, i.account, i.secret)) << i.account;
  for (const Item& i : items) EXPECT_EQ(read(i.service, i.account), i.secret) << i.account;

  ASSERT_TRUE(put("wrenly.device", "token", "wz1.updated"));
  EXPECT_EQ(read("wrenly.device", "token"), "wz1.updated");
  // Starts at 1 because item 0 now holds the updated secret.
  for (size_t k = 1; k < items.size(); ++k) EXPECT_EQ(read(items[k].service, items[k].account), items[k].secret);
  // An update keeps the item's line in its place.
  EXPECT_EQ(splitLines(readFile(home.store())).size(), items.size());

  ASSERT_TRUE(kc::remove("wrenly.device", "other"));
  EXPECT_EQ(read("wrenly.device", "other"), fail(E::CredentialNotFound));
  EXPECT_EQ(kc::remove("wrenly.device", "other"), fail(E::CredentialNotFound));
  EXPECT_EQ(read("wrenly.device", "token"), "wz1.updated");
  EXPECT_EQ(read("other.service", "token"), "third");
  // Service and account are matched whole, not by prefix or swapped.
  EXPECT_EQ(read("wrenly.devic", "token"), fail(E::CredentialNotFound));
  EXPECT_EQ(read("token", "wrenly.device"), fail(E::CredentialNotFound));
  EXPECT_EQ(splitLines(readFile(home.store())).size(), items.size() - 1);
}

TEST(Keychain, AMissingStoreHasNoItemsAndReadingCreatesNothing) {
  KeychainHome home;
  EXPECT_EQ(read("svc", "me"), fail(E::CredentialNotFound));
  EXPECT_EQ(kc::remove("svc", "me"), fail(E::CredentialNotFound));
  // Neither the read nor the remove may create the parent folder on the way to finding nothing.
  EXPECT_FALSE(fileExists(home.dir.path() + "/Library"));
  // A folder without the file is an empty store too.
  std::filesystem::create_directories(home.folder());
  EXPECT_EQ(read("svc", "me"), fail(E::CredentialNotFound));
  EXPECT_EQ(kc::remove("svc", "me"), fail(E::CredentialNotFound));
  EXPECT_FALSE(fileExists(home.store()));
}

TEST(Keychain, ArgumentsAreCheckedBeforeTheStore) {
  KeychainHome home;
  const std::string s256(256, 's'), s257(257, 's'), secret4096(4096, 'x'), secret4097(4097, 'x');
  struct Row {
    std::string service, account, secret;
    E want;
  };
  const std::vector<Row> rows = {
      {"", "me", "x", E::InvalidCredentialOptions},          {"svc", "", "x", E::InvalidCredentialOptions},
      {s257, "me", "x", E::CredentialFieldTooLarge},         {"svc", s257, "x", E::CredentialFieldTooLarge},
      {"svc", "me", secret4097, E::CredentialFieldTooLarge},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(errorOf(put(r.service, r.account, r.secret)), r.want) << r.service.size() << " " << r.account.size();
    // Reading and removing take no secret, so the row whose only fault is a 4097-byte secret has
    // nothing for them to refuse.
    if (r.secret.size() <= kc::kMaxSecretBytes) {
      EXPECT_EQ(errorOf(read(r.service, r.account)), r.want);
      EXPECT_EQ(errorOf(kc::remove(r.service, r.account)), r.want);
    }
  }
  EXPECT_FALSE(fileExists(home.dir.path() + "/Library"));
  // The limits themselves are fine.
  ASSERT_TRUE(put(s256, s256, secret4096));
  EXPECT_EQ(read(s256, s256), secret4096);
}

TEST(Keychain, ASecretLongerThanTheBufferIsNoSpaceLeft) {
  KeychainHome home;
  ASSERT_TRUE(put("svc", "me", "0123456789"));
  // The secret has 10 bytes, so 9 is one short and 10, below, fits exactly: no room for a
  // terminator is asked for.
  for (const size_t room : {size_t{0}, size_t{1}, size_t{9}}) {
    EXPECT_EQ(read("svc", "me", room), fail(E::NoSpaceLeft)) << room;
  }
  EXPECT_EQ(read("svc", "me", 10), "0123456789");
  ASSERT_TRUE(put("svc", "empty", ""));
  // An empty secret fits an empty buffer: the result is a length of 0, not NoSpaceLeft.
  EXPECT_EQ(kc::get("svc", "empty", {}), size_t{0});
}

TEST(Keychain, TheFileIsHexLinesOfMode0600InA0700Folder) {
  KeychainHome home;
  // Whatever the umask, the store keeps to its own modes.
  const mode_t oldMask = umask(0);
  // The result is kept and asserted only after the umask is back, since a failing ASSERT returns
  // at once and would leave the whole process with a umask of 0.
  const Status first = put("svc", "me", "s3cret");
  umask(oldMask);
  ASSERT_TRUE(first);
  // Service, account and secret in that order, two hex digits a byte: "svc" is 73 76 63.
  EXPECT_EQ(readFile(home.store()), "737663 6d65 733363726574\n");
  EXPECT_TRUE(S_ISDIR(modeOf(home.dir.path() + "/Library")));
  EXPECT_TRUE(S_ISDIR(modeOf(home.folder())));
  // The mask 07777 also takes in the set-id and sticky bits, so those must be clear too.
  EXPECT_EQ(modeOf(home.folder()) & 07777, 0700u);
  EXPECT_TRUE(S_ISREG(modeOf(home.store())));
  EXPECT_EQ(modeOf(home.store()) & 07777, 0600u);

  // Python reads the file on its own and finds the same items.
  ASSERT_TRUE(put("wrenly", "token", std::string("\x00\x01\xfe\xff \n", 6)));
  // With an empty secret the line ends in the space after the account, which still splits into
  // three fields. The script drops the last piece of its split by line feed, the empty one after
  // the final line feed.
  ASSERT_TRUE(put("Ünïcødé", "a b", ""));
  const auto r = runPython(home.dir, R"(
import sys
items = []
for line in open(sys.argv[1], 'rb').read().split(b'\n')[:-1]:
    fields = line.split(b' ')
    assert len(fields) == 3, fields
    for f in fields:
        assert f == f.lower(), f
    items.append([bytes.fromhex(f.decode()).hex(':') for f in fields])
print(items)
)",
                           home.store());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "[['73:76:63', '6d:65', '73:33:63:72:65:74'], ['77:72:65:6e:6c:79', '74:6f:6b:65:6e', "
            "'00:01:fe:ff:20:0a'], ['c3:9c:6e:c3:af:63:c3:b8:64:c3:a9', '61:20:62', '']]\n");
}

TEST(Keychain, AStoreNotOfItsFormIsUnreadableAndLeftAlone) {
  KeychainHome home;
  const std::string validLine = "737663 6d65 733363726574\n";
  std::string huge;
  while (huge.size() <= kc::kMaxStoreBytes) huge += validLine;
  struct Row {
    const char* name;
    std::string bytes;
  };
  // Each row breaks one rule of the form. Where a valid line comes first, or the file is nothing
  // but valid lines past the size cap, the item asked for is there to be found, yet the whole
  // store must be refused.
  const std::vector<Row> rows = {
      {"odd hex", "73766 6d65 733363726574\n"},
      {"not hex", "737663 6d65 7g\n"},
      {"upper-case hex", "737663 6D65 733363726574\n"},
      {"missing field", "737663 6d65\n"},
      {"one field", "737663\n"},
      {"extra field", "737663 6d65 73 74\n"},
      {"two spaces", "737663  6d65 73\n"},
      {"empty service", " 6d65 73\n"},
      {"empty account", "737663  73\n"},
      {"empty line", validLine + "\n"},
      {"no last line feed", validLine + "616263 6d65 73"},
      {"carriage return", "737663 6d65 7333\r\n"},
      {"NUL byte", std::string("737663 6d65 73\0\n", 16)},
      {"service too long", std::string(2 * 257, 'a') + " 6d65 73\n"},
      {"secret too long", "737663 6d65 " + std::string(2 * 4097, '0') + "\n"},
      {"over the size cap", huge},
  };
  for (const Row& r : rows) {
    std::filesystem::create_directories(home.folder());
    writeFile(home.store(), r.bytes);
    EXPECT_EQ(read("svc", "me"), fail(E::InputOutput)) << r.name;
    // "abc" is 616263, the service on the line without its line feed: that item must not be found
    // either.
    EXPECT_EQ(read("abc", "me"), fail(E::InputOutput)) << r.name;
    EXPECT_EQ(put("new", "item", "x"), fail(E::InputOutput)) << r.name;
    EXPECT_EQ(kc::remove("svc", "me"), fail(E::InputOutput)) << r.name;
    EXPECT_EQ(readFile(home.store()), r.bytes) << r.name;
  }
  // An empty file is an empty store.
  writeFile(home.store(), "");
  EXPECT_EQ(read("svc", "me"), fail(E::CredentialNotFound));
  ASSERT_TRUE(put("svc", "me", "s3cret"));
  EXPECT_EQ(readFile(home.store()), validLine);
}

TEST(Keychain, OnlyARegularFileInARealFolderIsTheStore) {
  const std::string validLine = "737663 6d65 733363726574\n";
  struct Row {
    const char* name;
    // Plants the obstacle in a fresh home. An ASSERT inside leaves just this function, not the
    // test that called it.
    std::function<void(const KeychainHome&)> make;
  };
  const std::vector<Row> rows = {
      {"a FIFO in place of the file",
       [](const KeychainHome& h) {
         std::filesystem::create_directories(h.folder());
         ASSERT_EQ(mkfifo(h.store().c_str(), 0600), 0);
       }},
      {"a symbolic link in place of the file",
       [&](const KeychainHome& h) {
         std::filesystem::create_directories(h.folder());
         writeFile(h.dir.file("elsewhere"), validLine);
         std::filesystem::create_symlink(h.dir.file("elsewhere"), h.store());
       }},
      {"a folder in place of the file", [](const KeychainHome& h) { std::filesystem::create_directories(h.store()); }},
      {"a symbolic link in place of the folder",
       [&](const KeychainHome& h) {
         // The folder behind the link holds a valid store, so following the link would find the
         // item and the expected error would not come.
         std::filesystem::create_directories(h.dir.file("real"));
         writeFile(h.dir.file("real/standin-keychain"), validLine);
         std::filesystem::create_directories(h.dir.path() + "/Library");
         std::filesystem::create_directory_symlink(h.dir.file("real"), h.folder());
       }},
      {"a file in place of the folder",
       [](const KeychainHome& h) {
         std::filesystem::create_directories(h.dir.path() + "/Library");
         writeFile(h.folder(), "");
       }},
  };
  for (const Row& r : rows) {
    // A new home for each row, since the obstacles occupy the same paths.
    KeychainHome home;
    r.make(home);
    // None of them blocks (a FIFO's open would wait for a writer).
    EXPECT_EQ(read("svc", "me"), fail(E::InputOutput)) << r.name;
    EXPECT_EQ(put("svc", "me", "new"), fail(E::InputOutput)) << r.name;
    EXPECT_EQ(kc::remove("svc", "me"), fail(E::InputOutput)) << r.name;
  }
  // What the links point at is untouched.
  KeychainHome home;
  // Index 1 is the link in place of the file, so this depends on the order of the rows.
  rows[1].make(home);
  EXPECT_EQ(put("svc", "me", "new"), fail(E::InputOutput));
  EXPECT_EQ(readFile(home.dir.file("elsewhere")), validLine);
  // Renaming a new store over the link would have left "elsewhere" intact as well, so the link
  // itself is checked.
  EXPECT_TRUE(std::filesystem::is_symlink(home.store()));
}

TEST(Keychain, ChangesReplaceTheFileWholeAndLeaveNothingBehind) {
  KeychainHome home;
  ASSERT_TRUE(put("svc", "me", "one"));
  struct stat before {};
  ASSERT_EQ(stat(home.store().c_str(), &before), 0);
  // A reader holding the old file keeps reading the old bytes: the new
  // store is a new file renamed over the old one, not a rewrite in place.
  std::FILE* old = std::fopen(home.store().c_str(), "rb");
  ASSERT_NE(old, nullptr);
  ASSERT_TRUE(put("svc", "me", "two"));
  ASSERT_TRUE(put("svc", "you", "three"));
  ASSERT_TRUE(kc::remove("svc", "you"));
  char buf[64] = {};
  // Read only now, after three changes, through the handle opened before them: it still gives
  // "one" (6f6e65).
  const size_t n = std::fread(buf, 1, sizeof buf, old);
  std::fclose(old);
  EXPECT_EQ(std::string(buf, n), "737663 6d65 6f6e65\n");
  struct stat after {};
  ASSERT_EQ(stat(home.store().c_str(), &after), 0);
  // The old file was held open while its replacements were made, so its inode number could not be
  // reused and a new file must show a different one.
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(names(home.folder()), std::set<std::string>{"standin-keychain"});
  EXPECT_EQ(readFile(home.store()), "737663 6d65 74776f\n");

  // A refused write changes nothing.
  kc::setRefuseWrites(true);
  // Update, insert and remove are each refused, while the read after them still works.
  EXPECT_EQ(put("svc", "me", "four"), fail(E::InputOutput));
  EXPECT_EQ(put("svc", "new", "four"), fail(E::InputOutput));
  EXPECT_EQ(kc::remove("svc", "me"), fail(E::InputOutput));
  EXPECT_EQ(read("svc", "me"), "two");
  kc::setRefuseWrites(false);
  EXPECT_EQ(readFile(home.store()), "737663 6d65 74776f\n");
  EXPECT_EQ(names(home.folder()), std::set<std::string>{"standin-keychain"});
}

TEST(Keychain, ThreadsChangingItemsAtOnceLoseNone) {
  KeychainHome home;
  constexpr int kThreads = 4, kRounds = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([t] {
      for (int i = 0; i < kRounds; ++i) {
        EXPECT_TRUE(put("svc", numbered("thread", t), numbered("secret", i)));
        // Gives each thread its own range of numbers: thread 2 in round 3 writes 2 * 15 + 3 = 33,
        // and no other thread reaches 30 to 44. A change made from a stale copy of the store would
        // drop one of these items.
        EXPECT_TRUE(put("svc", numbered("kept", t * kRounds + i), "x"));
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    // Each thread rewrites its own item in order, so the secret of round 14 must be the one left.
    EXPECT_EQ(read("svc", numbered("thread", t)), numbered("secret", kRounds - 1));
    for (int i = 0; i < kRounds; ++i) EXPECT_EQ(read("svc", numbered("kept", t * kRounds + i)), "x");
  }
  // 4 rewritten items and 4 * 15 = 60 kept ones make 64 lines; more would mean an update had added
  // a line.
  EXPECT_EQ(splitLines(readFile(home.store())).size(), size_t{kThreads + kThreads * kRounds});
}

}  // namespace vorlin::test::keychain_tests
