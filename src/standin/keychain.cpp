#include "standin/keychain.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "standin/owned_bytes.hpp"
#include "standin/property_list.hpp"
#include "vorlin/root/files.hpp"
#include "vorlin/root/stderr_lock.hpp"

namespace vorlin::standin::keychain {

namespace {

using E = ErrorName;

// One lock for the whole process: a read-modify-write of the file must not
// interleave with another thread's.
std::mutex gLock;
std::atomic<bool> gRefuseWrites{false};
std::atomic<uint64_t> gTempCounter{0};

class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  [[nodiscard]] int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// Heap bytes that held secrets (the store's text holds them as hex): wiped
// before they go back, so no freed block keeps a copy.
class SecretBytes {
 public:
  SecretBytes() = default;
  ~SecretBytes() { reset(); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  [[nodiscard]] bool allocate(size_t capacity) noexcept {
    reset();
    data_ = static_cast<char*>(std::malloc(capacity > 0 ? capacity : 1));
    capacity_ = data_ != nullptr ? capacity : 0;
    return data_ != nullptr;
  }
  void reset() noexcept {
    if (data_ != nullptr) {
      explicit_bzero(data_, capacity_);
      std::free(data_);
    }
    data_ = nullptr;
    capacity_ = 0;
    size = 0;
  }
  [[nodiscard]] char* data() noexcept { return data_; }
  [[nodiscard]] size_t capacity() const noexcept { return capacity_; }
  [[nodiscard]] std::string_view view() const noexcept { return {data_ != nullptr ? data_ : "", size}; }

  size_t size = 0;

 private:
  char* data_ = nullptr;
  size_t capacity_ = 0;
};

Status checkKey(std::string_view service, std::string_view account) noexcept {
  if (service.empty() || account.empty()) return fail(E::InvalidCredentialOptions);
  if (service.size() > kMaxServiceBytes || account.size() > kMaxAccountBytes) {
    return fail(E::CredentialFieldTooLarge);
  }
  return {};
}

constexpr char kHexDigits[] = "0123456789abcdef";

char* putHex(char* to, std::string_view bytes) noexcept {
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    *to++ = kHexDigits[b >> 4];
    *to++ = kHexDigits[b & 0xF];
  }
  return to;
}

// Only the store's own spelling counts: lower-case digits.
int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool isField(std::string_view hex, size_t limit, bool nonEmpty) noexcept {
  if (hex.size() % 2 != 0 || hex.size() / 2 > limit) return false;
  if (nonEmpty && hex.empty()) return false;
  for (const char c : hex) {
    if (hexValue(c) < 0) return false;
  }
  return true;
}

// One line of the store, its fields still in hex; `line` is the whole line
// with its line feed.
struct Item {
  std::string_view service, account, secret, line;
};

// Takes the next line off `rest`; false when it is not an item of the
// store's form (the last line too must end in a line feed).
bool nextItem(std::string_view& rest, Item& item) noexcept {
  const size_t end = rest.find('\n');
  if (end == std::string_view::npos) return false;
  const std::string_view line = rest.substr(0, end);
  const size_t first = line.find(' ');
  if (first == std::string_view::npos) return false;
  const size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return false;
  item.service = line.substr(0, first);
  item.account = line.substr(first + 1, second - first - 1);
  // A further space lands in the secret, whose digit check refuses it.
  item.secret = line.substr(second + 1);
  if (!isField(item.service, kMaxServiceBytes, true) || !isField(item.account, kMaxAccountBytes, true) ||
      !isField(item.secret, kMaxSecretBytes, false)) {
    return false;
  }
  item.line = rest.substr(0, end + 1);
  rest.remove_prefix(end + 1);
  return true;
}

// The key as the store spells it: equal bytes have equal hex, so items are
// found without decoding them.
struct HexKey {
  char service[2 * kMaxServiceBytes];
  char account[2 * kMaxAccountBytes];
  size_t serviceLength = 0, accountLength = 0;

  HexKey(std::string_view s, std::string_view a) noexcept {
    serviceLength = static_cast<size_t>(putHex(service, s) - service);
    accountLength = static_cast<size_t>(putHex(account, a) - account);
  }
  [[nodiscard]] bool matches(const Item& item) const noexcept {
    return item.service == std::string_view(service, serviceLength) &&
           item.account == std::string_view(account, accountLength);
  }
};

// Opens the store's folder, creating it (and Library) when `create`. A
// folder that is missing while only reading is an empty store
// (CredentialNotFound); one that is a symbolic link or no folder is refused
// with InputOutput.
Result<int> openFolder(bool create) noexcept {
  OwnedBytes home;
  if (!property_list::homeFolder(home)) return fail(E::InputOutput);
  char path[4096];
  size_t len = 0;
  path[0] = '\0';
  if (!property_list::appendTerminated(path, sizeof path, len, home.view()) ||
      !property_list::appendTerminated(path, sizeof path, len, "/Library")) {
    return fail(E::NameTooLong);
  }
  if (create) VORLIN_TRY(root::makePath(std::string_view(path, len), 0755));
  if (!property_list::appendTerminated(path, sizeof path, len, "/Keychains")) return fail(E::NameTooLong);
  if (create && ::mkdir(path, 0700) != 0 && errno != EEXIST) return fail(root::errorFromErrno(errno));
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(!create && errno == ENOENT ? E::CredentialNotFound : E::InputOutput);
  return fd;
}

// Reads and checks the whole store; a missing file is an empty store.
Status readStore(int folder, SecretBytes& text) noexcept {
  text.reset();
  const int raw = ::openat(folder, kFileName.data(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (raw < 0) {
    if (errno == ENOENT) return {};
    return fail(E::InputOutput);
  }
  const Descriptor fd(raw);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(E::InputOutput);
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxStoreBytes) return fail(E::InputOutput);
  // One byte more than the size shows a file that grew while read.
  if (!text.allocate(static_cast<size_t>(st.st_size) + 1)) return fail(E::OutOfMemory);
  while (text.size < text.capacity()) {
    const ssize_t n = ::read(fd.get(), text.data() + text.size, text.capacity() - text.size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(E::InputOutput);
    if (n == 0) break;
    text.size += static_cast<size_t>(n);
  }
  if (text.size == text.capacity()) return fail(E::InputOutput);
  std::string_view rest = text.view();
  Item item;
  while (!rest.empty()) {
    if (!nextItem(rest, item)) return fail(E::InputOutput);
  }
  return {};
}

// Replaces the store by `bytes`: a new file beside it, created exclusively
// with mode 0600, written whole and synced, renamed over it, and the rename
// synced. A failure leaves the old store as it was.
Status writeStore(int folder, std::string_view bytes) noexcept {
  char temp[96];
  int raw = -1;
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    size_t len = 0;
    temp[0] = '\0';
    char digits[48];
    char* end = std::to_chars(digits, digits + 24, static_cast<uint64_t>(::getpid())).ptr;
    *end++ = '.';
    end = std::to_chars(end, digits + sizeof digits, gTempCounter.fetch_add(1)).ptr;
    if (!property_list::appendTerminated(temp, sizeof temp, len, ".") ||
        !property_list::appendTerminated(temp, sizeof temp, len, kFileName) ||
        !property_list::appendTerminated(temp, sizeof temp, len, ".") ||
        !property_list::appendTerminated(temp, sizeof temp, len,
                                         std::string_view(digits, static_cast<size_t>(end - digits))) ||
        !property_list::appendTerminated(temp, sizeof temp, len, ".tmp")) {
      return fail(E::NameTooLong);
    }
    raw = ::openat(folder, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (raw < 0 && errno != EEXIST) return fail(root::errorFromErrno(errno));
  }
  if (raw < 0) return fail(E::PathAlreadyExists);

  int err = 0;
  errno = 0;
  // 0600 whatever the umask left.
  if (::fchmod(raw, 0600) != 0 || !vorlin::writeAllFd(raw, bytes, false) || ::fsync(raw) != 0)
    err = errno != 0 ? errno : EIO;
  if (::close(raw) != 0 && err == 0) err = errno;
  if (err == 0 && ::renameat(folder, temp, folder, kFileName.data()) != 0) err = errno;
  if (err != 0) {
    ::unlinkat(folder, temp, 0);
    return fail(root::errorFromErrno(err));
  }
  // The new file is in place already; a folder that cannot be synced does
  // not undo the change.
  (void)::fsync(folder);
  return {};
}

}  // namespace

Result<size_t> get(std::string_view service, std::string_view account, std::span<uint8_t> out) noexcept {
  VORLIN_TRY(checkKey(service, account));
  const HexKey key(service, account);
  const std::lock_guard<std::mutex> hold(gLock);
  const Descriptor folder(VORLIN_TRY(openFolder(false)));
  SecretBytes text;
  VORLIN_TRY(readStore(folder.get(), text));
  std::string_view rest = text.view();
  Item item;
  while (nextItem(rest, item)) {
    if (!key.matches(item)) continue;
    const size_t length = item.secret.size() / 2;
    if (length > out.size()) return fail(E::NoSpaceLeft);
    for (size_t i = 0; i < length; ++i) {
      out[i] = static_cast<uint8_t>(hexValue(item.secret[2 * i]) << 4 | hexValue(item.secret[2 * i + 1]));
    }
    return length;
  }
  return fail(E::CredentialNotFound);
}

Status set(std::string_view service, std::string_view account, std::span<const uint8_t> secret) noexcept {
  VORLIN_TRY(checkKey(service, account));
  if (secret.size() > kMaxSecretBytes) return fail(E::CredentialFieldTooLarge);
  if (gRefuseWrites.load()) return fail(E::InputOutput);
  const HexKey key(service, account);
  const std::lock_guard<std::mutex> hold(gLock);
  const Descriptor folder(VORLIN_TRY(openFolder(true)));
  SecretBytes text;
  VORLIN_TRY(readStore(folder.get(), text));

  const size_t lineSize = 2 * (service.size() + account.size() + secret.size()) + 3;
  SecretBytes next;
  if (!next.allocate(text.size + lineSize)) return fail(E::OutOfMemory);
  // The item keeps its place when it is updated; a new one goes last.
  bool placed = false;
  const auto putLine = [&] {
    char* at = next.data() + next.size;
    at = putHex(at, service);
    *at++ = ' ';
    at = putHex(at, account);
    *at++ = ' ';
    at = putHex(at, std::string_view(reinterpret_cast<const char*>(secret.data()), secret.size()));
    *at++ = '\n';
    next.size = static_cast<size_t>(at - next.data());
    placed = true;
  };
  std::string_view rest = text.view();
  Item item;
  while (nextItem(rest, item)) {
    if (!key.matches(item)) {
      std::memcpy(next.data() + next.size, item.line.data(), item.line.size());
      next.size += item.line.size();
    } else if (!placed) {
      putLine();
    }
  }
  if (!placed) putLine();
  return writeStore(folder.get(), next.view());
}

Status remove(std::string_view service, std::string_view account) noexcept {
  VORLIN_TRY(checkKey(service, account));
  if (gRefuseWrites.load()) return fail(E::InputOutput);
  const HexKey key(service, account);
  const std::lock_guard<std::mutex> hold(gLock);
  const Descriptor folder(VORLIN_TRY(openFolder(false)));
  SecretBytes text;
  VORLIN_TRY(readStore(folder.get(), text));

  SecretBytes next;
  if (!next.allocate(text.size)) return fail(E::OutOfMemory);
  bool found = false;
  std::string_view rest = text.view();
  Item item;
  while (nextItem(rest, item)) {
    if (key.matches(item)) {
      found = true;
      continue;
    }
    std::memcpy(next.data() + next.size, item.line.data(), item.line.size());
    next.size += item.line.size();
  }
  if (!found) return fail(E::CredentialNotFound);
  return writeStore(folder.get(), next.view());
}

void setRefuseWrites(bool refuse) noexcept { gRefuseWrites.store(refuse); }

}  // namespace vorlin::standin::keychain
