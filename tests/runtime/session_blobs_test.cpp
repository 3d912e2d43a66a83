// The blob store against the real sha256sum and the real file system.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/journal_samples.hpp"
#include "support/test_support.hpp"
#include "vorlin/journal/blobs.hpp"
#include "vorlin/root/bytes.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runner/session_files.hpp"

namespace vorlin::test {
namespace {

namespace sb = runtime::session_blobs;

std::string blobDir(std::string_view journal) {
  char buf[sb::kBlobDirCapacity];
  size_t n = 0;
  if (!sb::blobDirFor(journal, std::span<char, sb::kBlobDirCapacity>(buf), n)) return "<none>";
  return std::string(buf, n);
}

TEST(BlobDir, IsBesideTheJournalAsSpelled) {
  EXPECT_EQ(blobDir("j.bin"), "./blobs");
  EXPECT_EQ(blobDir("runs/one.journal"), "runs/blobs");
  EXPECT_EQ(blobDir("runs//one.journal"), "runs/blobs");
  EXPECT_EQ(blobDir("runs/one.journal/"), "runs/blobs");
  EXPECT_EQ(blobDir("/j.bin"), "/blobs");
  EXPECT_EQ(blobDir("/tmp/x/j.bin"), "/tmp/x/blobs");
  EXPECT_EQ(blobDir("./j.bin"), "./blobs");
  EXPECT_EQ(blobDir(""), "./blobs");
  // The folder path must fit 1024 bytes with "/blobs".
  EXPECT_EQ(blobDir(std::string(1018, 'd') + "/j"), std::string(1018, 'd') + "/blobs");
  // "/blobs" adds 6 bytes: 1018 + 6 = 1024 still fits, 1019 + 6 = 1025 does not.
  EXPECT_EQ(blobDir(std::string(1019, 'd') + "/j"), "<none>");
  // The same refusal reaches callers of the runner as a null store, so the pointer must be tested
  // before use.
  EXPECT_EQ(root::sessionBlobStore(std::string(1019, 'd') + "/j"), nullptr);
}

class BlobStore : public testing::Test {
 protected:
  // Only the journal's path is needed to find the store; the fixture never creates j.bin itself. A
  // failed ASSERT here keeps the test body from running with a null store.
  void SetUp() override {
    store_ = root::sessionBlobStore(dir_.file("j.bin"));
    ASSERT_NE(store_, nullptr);
    EXPECT_EQ(store_->directory(), dir_.file("blobs"));
  }
  void TearDown() override { pageFreeBytes(store_, sizeof *store_); }

  // Stores content the way a caller must: hash first, then hand hash and bytes to the store.
  // EXPECT is used because gtest's ASSERT macros cannot appear in a function that returns a value.
  sb::BlobHash put(const std::string& content) {
    const auto hash = sb::hashBytes(bytesOf(content));
    EXPECT_TRUE(hash);
    EXPECT_TRUE(sb::DirBlobStore::writeErased(store_, hash->data(),
                                              reinterpret_cast<const uint8_t*>(content.data()), content.size()));
    return *hash;
  }
  // The name is built from data and size, so hexName's result needs no terminator.
  std::string pathOf(const sb::BlobHash& h) {
    const auto name = sb::hexName(h);
    return dir_.file("blobs/" + std::string(name.data(), name.size()));
  }
  // The capacity is the caller's choice because the tests probe the limits of the buffer. The
  // bytes are copied into a string before returning, since buf ends with the call.
  Result<std::string> get(const sb::BlobHash& h, size_t capacity) {
    std::vector<uint8_t> buf(capacity);
    auto r = sb::DirBlobStore::readErased(store_, h.data(), buf.data(), buf.size());
    if (!r) return fail(r.error());
    return std::string(asText(*r));
  }
  // Counts whatever lies in the folder, under any name, so a leftover partial file changes the
  // total.
  size_t entries() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.file("blobs"))) ++n;
    return n;
  }

  TempDir dir_;
  sb::DirBlobStore* store_ = nullptr;
};

TEST_F(BlobStore, NamesAreTheFirst32HexDigitsOfSha256sum) {
  // The last sample needs its explicit length 4: built from the bare literal it would stop at the
  // leading zero byte, become a second empty string, and leave four files where five are expected.
  const std::vector<std::string> contents = {"", "a", "hello blob store\n", std::string(70000, '\x7f'),
                                             std::string("\0\1\2\3", 4)};
  for (const std::string& c : contents) {
    const sb::BlobHash h = put(c);
    const std::string path = pathOf(h);
    ASSERT_TRUE(fileExists(path));
    EXPECT_EQ(readFile(path), c);
    const CommandResult r = runCommand("sha256sum '" + path + "'");
    ASSERT_EQ(r.status, 0);
    const auto name = sb::hexName(h);
    // 32 hex digits are the first 16 bytes of the 32-byte digest; the rest of the digest does not
    // appear in the name.
    EXPECT_EQ(r.out.substr(0, 32), std::string(name.data(), 32));
    // Guards the comparison above: the tool's line must really start with a full 64-digit digest.
    EXPECT_EQ(r.out.substr(0, 64).find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  EXPECT_EQ(entries(), contents.size());  // no partial file is left
}

TEST_F(BlobStore, FilesAreOwnerOnly) {
  const sb::BlobHash h = put("secret clipboard text");
  struct stat st {};
  ASSERT_EQ(stat(dir_.file("blobs").c_str(), &st), 0);
  // The mask keeps setuid, setgid and sticky besides the nine permission bits, so those three must
  // be clear too.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(pathOf(h).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(BlobStore, ReadsAreVerified) {
  const std::string content = "image source bytes";
  const sb::BlobHash h = put(content);
  auto r = get(h, content.size() + 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, content);
  r = get(h, content.size());  // an exactly full buffer, nothing after it
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, content);

  std::string corrupt = content;
  // Flipping one bit turns "image" into "imafe" and keeps the length at 18, so the hash alone can
  // tell the difference.
  corrupt[3] ^= 1;
  writeFile(pathOf(h), corrupt);
  EXPECT_EQ(errorOf(get(h, content.size() + 1)), ErrorName::BlobCorrupt);
  writeFile(pathOf(h), content + "x");  // one byte longer: fills the buffer, hashes wrong
  EXPECT_EQ(errorOf(get(h, content.size() + 1)), ErrorName::BlobCorrupt);
  // The buffer holds 19 bytes and the file now has 20. The content is wrong as well, but the size
  // refusal is the one reported.
  writeFile(pathOf(h), content + "xy");  // two bytes longer: does not fit
  EXPECT_EQ(errorOf(get(h, content.size() + 1)), ErrorName::BlobOverBudget);
  writeFile(pathOf(h), content.substr(1));  // one byte shorter
  EXPECT_EQ(errorOf(get(h, content.size() + 1)), ErrorName::BlobCorrupt);

  std::filesystem::remove(pathOf(h));
  EXPECT_EQ(errorOf(get(h, content.size() + 1)), ErrorName::BlobMissing);
}

TEST_F(BlobStore, AnEmptyBlobReadsAsEmpty) {
  const sb::BlobHash h = put("");
  EXPECT_EQ(readFile(pathOf(h)).size(), 0u);
  // A stored empty blob is a success with no bytes, distinct from BlobMissing.
  auto r = get(h, 1);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
}

TEST_F(BlobStore, StoringTheSameBytesTwiceWritesOnce) {
  const std::string content = "same bytes";
  const sb::BlobHash h = put(content);
  struct stat first {};
  ASSERT_EQ(stat(pathOf(h).c_str(), &first), 0);
  (void)put(content);
  struct stat second {};
  ASSERT_EQ(stat(pathOf(h).c_str(), &second), 0);
  // A rewrite would have renamed a new file in.
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(entries(), 1u);
}

TEST_F(BlobStore, OtherContentUnderTheNameIsReplaced) {
  const std::string content = "the real content";
  const sb::BlobHash h = put(content);
  // The name alone would suggest the blob is already stored; the next put has to compare the
  // contents to notice that it must write.
  writeFile(pathOf(h), "something else entirely");
  (void)put(content);
  EXPECT_EQ(readFile(pathOf(h)), content);
  EXPECT_TRUE(get(h, content.size() + 1));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(BlobStore, TheLargestBlobIsStoredAndOneByteMoreIsRefused) {
  const std::string largest(sb::kMaxBlobBytes, 'L');
  const sb::BlobHash h = put(largest);
  EXPECT_EQ(std::filesystem::file_size(pathOf(h)), sb::kMaxBlobBytes);
  const std::string over(sb::kMaxBlobBytes + 1, 'L');
  // Hashing has no such size limit here; the refusal comes from the write, which must also leave
  // nothing under the final name.
  const auto h2 = sb::hashBytes(bytesOf(over));
  ASSERT_TRUE(h2);
  EXPECT_EQ(errorOf(sb::DirBlobStore::writeErased(store_, h2->data(), reinterpret_cast<const uint8_t*>(over.data()),
                                                  over.size())),
            ErrorName::BlobOverBudget);
  EXPECT_FALSE(fileExists(pathOf(*h2)));
}

TEST_F(BlobStore, AFolderThatCannotBeMadeIsAnIoFailure) {
  // A plain file occupies the folder's path, so neither the folder nor a blob inside it can be
  // created.
  writeFile(dir_.file("blobs"), "a file where the folder should be");
  const std::string content = "x";
  const auto h = sb::hashBytes(bytesOf(content));
  ASSERT_TRUE(h);
  EXPECT_EQ(errorOf(sb::DirBlobStore::writeErased(store_, h->data(), reinterpret_cast<const uint8_t*>(content.data()),
                                                  content.size())),
            ErrorName::BlobIoFailed);
}

TEST_F(BlobStore, AFifoOrALinkUnderTheNameIsNeverReadAndIsReplacedOnWrite) {
  const std::string content = "linked or piped";
  const sb::BlobHash h = put(content);
  const std::string path = pathOf(h);
  const std::string elsewhere = dir_.file("elsewhere");
  writeFile(elsewhere, content);  // the right bytes, but not the store's own file

  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);  // no writer: an open that waited would never return
  // The answer is differs, not absent: something holds the name, and it has to be replaced.
  EXPECT_EQ(store_->probeExisting(path.c_str(), bytesOf(content)), sb::Probe::differs);
  EXPECT_EQ(errorOf(get(h, content.size() + 1)), ErrorName::BlobIoFailed);
  (void)put(content);
  EXPECT_EQ(readFile(path), content);
  EXPECT_TRUE(get(h, content.size() + 1));

  ASSERT_EQ(unlink(path.c_str()), 0);
  // The link leads to the right bytes, so a hash check would pass; the refusal has to come from
  // the entry being a link.
  ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
  EXPECT_EQ(store_->probeExisting(path.c_str(), bytesOf(content)), sb::Probe::differs);
  EXPECT_EQ(errorOf(get(h, content.size() + 1)), ErrorName::BlobIoFailed);
  (void)put(content);
  struct stat st {};
  // lstat looks at the entry itself. stat would follow a surviving link and report a regular file.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_TRUE(get(h, content.size() + 1));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(BlobStore, ProbeAndInstall) {
  const std::string content = "probe me";
  const sb::BlobHash h = put(content);
  const std::string path = pathOf(h);
  EXPECT_EQ(store_->probeExisting(path.c_str(), bytesOf(content)), sb::Probe::identical);
  EXPECT_EQ(store_->probeExisting(path.c_str(), bytesOf(std::string("probe mf"))), sb::Probe::differs);
  // The file holds "probe me", so a matching prefix is not enough, whether the expected bytes end
  // sooner, as here, or run longer, as in the next check.
  EXPECT_EQ(store_->probeExisting(path.c_str(), bytesOf(std::string("probe"))), sb::Probe::differs);
  EXPECT_EQ(store_->probeExisting(path.c_str(), bytesOf(std::string("probe me!"))), sb::Probe::differs);
  EXPECT_EQ(store_->probeExisting((path + "-none").c_str(), bytesOf(content)), sb::Probe::absent);
  // A failed rename onto an identical blob counts as stored, and the
  // partial file is gone either way.
  const std::string partial = path + ".1.partial";
  writeFile(partial, content);
  // A file cannot be renamed over a directory, and the directory does not hold the content either,
  // so neither way of counting as stored applies.
  ASSERT_EQ(std::filesystem::create_directory(dir_.file("blobs/target")), true);
  EXPECT_FALSE(store_->installPartial(partial.c_str(), dir_.file("blobs/target").c_str(), bytesOf(content)));
  EXPECT_FALSE(fileExists(partial));
}

}  // namespace
}  // namespace vorlin::test
