/*
 * Checks the property list writer three ways: against the exact XML text, by letting python's
 * plistlib parse a written file, and with texts that XML cannot hold. The small builder functions
 * turn keys and values into entries, writeXml turns those into bytes in an OwnedBytes, and
 * writeFileAtomically puts the bytes on disk inside a temporary folder. The remaining tests cover
 * the home folder lookup, which depends on the process-wide HOME variable, and the path of the
 * running program.
 */
#include "standin/property_list.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace vorlin::test::property_list_tests {

namespace pl = standin::property_list;
using Kind = pl::Value::Kind;

// The inner braces fill the kind, the text, the boolean and the items, in that order. A builder
// sets the member its kind uses and leaves the others empty or false.
pl::Entry text(std::string_view key, std::string_view value) { return {key, {Kind::string, value, false, {}}}; }
pl::Entry flag(std::string_view key, bool value) { return {key, {Kind::boolean, {}, value, {}}}; }
// The span only views the caller's array, so the tests keep that array in a named local until the
// write is done.
pl::Entry list(std::string_view key, std::span<const std::string_view> items) {
  return {key, {Kind::stringArray, {}, false, items}};
}

// Lists hidden files too, so a temporary file left behind would show up. The iteration order is
// unspecified, which is why callers compare a single name or just the count.
std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

TEST(PropertyList, WritesTheLaunchAgentDocument) {
  const std::string_view args[] = {"/path"};
  const pl::Entry entries[] = {text("Label", "com.wrenly.zudor"), list("ProgramArguments", args),
                               flag("RunAtLoad", true), flag("KeepAlive", false)};
  standin::OwnedBytes out;
  ASSERT_TRUE(pl::writeXml(entries, out));
  // The comparison covers every byte, so key order, tab depth (two tabs inside the array, one
  // outside) and the final newline are all part of the expected result.
  EXPECT_EQ(out.view(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n"
            "<dict>\n"
            "\t<key>Label</key>\n"
            "\t<string>com.wrenly.zudor</string>\n"
            "\t<key>ProgramArguments</key>\n"
            "\t<array>\n"
            "\t\t<string>/path</string>\n"
            "\t</array>\n"
            "\t<key>RunAtLoad</key>\n"
            "\t<true/>\n"
            "\t<key>KeepAlive</key>\n"
            "\t<false/>\n"
            "</dict>\n"
            "</plist>\n");
}

// python's plistlib reads back exactly the keys, in order, and the values,
// whatever the texts hold.
TEST(PropertyList, ReadsBackWithPlistlib) {
  TempDir dir;
  // The last character of the third item matters: an XML parser turns a raw carriage return into a
  // newline, so it reads back as a carriage return only if it was written as a character
  // reference.
  const std::string_view args[] = {"/Apps/Zudor <&> Ünïcødé 🎙/zudor", "--flag=a&&b", "tab\tline\nreturn\r", ""};
  const pl::Entry entries[] = {text("Label", "com.wrenly.zudor"),
                               list("ProgramArguments", args),
                               flag("RunAtLoad", true),
                               flag("Key <&> ß", false),
                               list("EmptyList", {}),
                               text("Empty", ""),
                               text("Quotes", "\"'\"")};
  standin::OwnedBytes out;
  ASSERT_TRUE(pl::writeXml(entries, out));
  const std::string path = dir.file("agent.plist");
  ASSERT_TRUE(pl::writeFileAtomically(path, out.view()));
  // ensure_ascii keeps the printed text independent of the locale: the microphone U+1F399 comes
  // out as the surrogate pair d83c, df99. Printing a list of items instead of the dict also shows
  // the key order.
  const CommandResult r = runPython(dir,
                                    "import json, plistlib, sys\n"
                                    "with open(sys.argv[1], 'rb') as f:\n"
                                    "    d = plistlib.load(f)\n"
                                    "print(json.dumps(list(d.items()), ensure_ascii=True))\n",
                                    path);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "[[\"Label\", \"com.wrenly.zudor\"], "
            "[\"ProgramArguments\", [\"/Apps/Zudor <&> \\u00dcn\\u00efc\\u00f8d\\u00e9 \\ud83c\\udf99/zudor\", "
            "\"--flag=a&&b\", \"tab\\tline\\nreturn\\r\", \"\"]], "
            "[\"RunAtLoad\", true], [\"Key <&> \\u00df\", false], [\"EmptyList\", []], [\"Empty\", \"\"], "
            "[\"Quotes\", \"\\\"'\\\"\"]]\n");
}

TEST(PropertyList, RefusesTextsXmlCannotCarry) {
  // The last text needs its explicit length of 8, since a view made from the bare literal would
  // end at the NUL and hold only the valid "nul".
  const std::string_view bad[] = {
      "\xC3",              // cut short
      "\x80",              // stray continuation byte
      "\xC0\xAF",          // overlong
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xEF\xBF\xBE",      // U+FFFE
      "a\x01z",            // control character
      "\x0B",              // vertical tab
      std::string_view("nul\0byte", 8),
  };
  for (std::string_view t : bad) {
    const std::string_view items[] = {"fine", t};
    // Each bad text is tried as a key, as a string value and as the second array item after a good
    // one, so checking only values or only first items is not enough.
    for (const pl::Entry& e : {text(t, "v"), text("k", t), list("k", items)}) {
      standin::OwnedBytes out;
      // Filled beforehand to show that a refused write leaves the output as it was, with no
      // partial document in it.
      ASSERT_TRUE(out.assign(std::string_view("kept")));
      EXPECT_FALSE(pl::writeXml({&e, 1}, out));
      EXPECT_EQ(out.view(), "kept");
    }
  }
}

TEST(PropertyList, WritesFilesAtomically) {
  TempDir dir;
  const std::string path = dir.file("com.wrenly.zudor.plist");
  ASSERT_TRUE(pl::writeFileAtomically(path, "first"));
  EXPECT_EQ(readFile(path), "first");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type from st_mode but keeps the set-id and sticky bits, so those must
  // be clear as well.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // 3 << 20 is 3,145,728 bytes. Going from short to long to empty shows that content is neither
  // cut short nor left over from the longer file before it.
  const std::string big(3 << 20, 'x');
  ASSERT_TRUE(pl::writeFileAtomically(path, big));
  EXPECT_EQ(readFile(path), big);
  ASSERT_TRUE(pl::writeFileAtomically(path, ""));
  EXPECT_EQ(readFile(path), "");
  // Three writes leave one name: a temporary file that was not renamed or removed would appear as
  // a second one.
  EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"com.wrenly.zudor.plist"});

  // A path that is a folder is left as it was, with no new file beside it.
  std::filesystem::create_directory(dir.file("folder"));
  EXPECT_FALSE(pl::writeFileAtomically(dir.file("folder"), "x"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder")));
  EXPECT_EQ(folderNames(dir.path()).size(), 2u);
  // A missing parent folder, a path with no file name after the slash, and an empty path. The
  // count of 2 afterwards is still the plist and the folder.
  for (const std::string& p : {dir.file("missing/agent.plist"), dir.path() + "/", std::string()}) {
    EXPECT_FALSE(pl::writeFileAtomically(p, "x")) << p;
  }
  EXPECT_EQ(folderNames(dir.path()).size(), 2u);
}

// Restores HOME when the test ends, also when a failed ASSERT returns early. The value is copied
// because setenv may invalidate the pointer from getenv, and the optional keeps an unset variable
// apart from an empty one.
class HomeVariable {
 public:
  HomeVariable() {
    if (const char* h = std::getenv("HOME")) saved_ = h;
  }
  ~HomeVariable() {
    if (saved_) {
      setenv("HOME", saved_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(PropertyList, HomeFolderPrefersAnAbsoluteHome) {
  HomeVariable keep;
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  // Copied at once, because getpwuid returns static storage that a later lookup may overwrite.
  const std::string fromDatabase = pw->pw_dir;
  standin::OwnedBytes out;
  setenv("HOME", "/home/elsewhere", 1);
  ASSERT_TRUE(pl::homeFolder(out));
  EXPECT_EQ(out.view(), "/home/elsewhere");
  // An empty or relative HOME counts as no answer, and the folder from the user database is used,
  // just as when HOME is unset.
  for (const char* value : {"", "relative/home"}) {
    setenv("HOME", value, 1);
    ASSERT_TRUE(pl::homeFolder(out));
    EXPECT_EQ(out.view(), fromDatabase) << value;
  }
  unsetenv("HOME");
  ASSERT_TRUE(pl::homeFolder(out));
  EXPECT_EQ(out.view(), fromDatabase);
}

TEST(PropertyList, MainExecutableIsThisProgram) {
  standin::OwnedBytes out;
  ASSERT_TRUE(pl::mainExecutablePath(out));
  // On Linux /proc/self/exe links to the running binary, and canonical resolves the link for the
  // comparison. The next check ties the test to the binary's name, so renaming the program means
  // changing it here.
  EXPECT_EQ(std::string(out.view()), std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_EQ(std::filesystem::path(std::string(out.view())).filename(), "test_standin");
}

}  // namespace vorlin::test::property_list_tests
