/*
 * Checks that the codes and names of ErrorName map to each other both ways. The first test walks a
 * fixture list row by row, turning each code into its text and that text back into a code. The
 * others cover codes and texts that have no match, and pin some numbers directly.
 */
#include "vorlin/root/error_name.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <string>

#include "support/test_support.hpp"

using vorlin::ErrorName;

// The reference list in the fixture is independent of the table in the code:
// every assigned code must map to its exact name and back.
TEST(ErrorName, EveryCodeMapsToItsNameAndBack) {
  const std::string list = vorlin::test::readFile(vorlin::test::testDir() + "/fixtures/error_names.txt");
  std::regex row(R"((\d+) ([A-Za-z0-9]+))");
  int count = 0;
  int last = 0;
  for (auto it = std::sregex_iterator(list.begin(), list.end(), row); it != std::sregex_iterator(); ++it) {
    const int code = std::stoi((*it)[1]);
    const std::string name = (*it)[2];
    // Codes must rise strictly, so a repeated or misplaced row fails here and the final value of
    // last is the highest code.
    EXPECT_GT(code, last);
    last = code;
    const auto e = static_cast<ErrorName>(code);
    EXPECT_EQ(vorlin::errorNameText(e), name) << code;
    auto back = vorlin::errorNameFromText(name);
    ASSERT_TRUE(back.has_value()) << name;
    EXPECT_EQ(static_cast<int>(*back), code);
    EXPECT_GE(name.size(), 5u);
    EXPECT_LE(name.size(), 35u);
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(name[0])));
    ++count;
  }
  // 426 rising codes above 0 that end at 427 leave exactly one number out; the next test expects
  // it to be 410.
  EXPECT_EQ(count, 426);
  EXPECT_EQ(last, 427);
}

TEST(ErrorName, SuccessUnassignedAndOutOfRangeHaveNoName) {
  struct Case {
    uint16_t code;
  } cases[] = {{0}, {410}, {428}, {0xffff}};
  for (auto c : cases) EXPECT_TRUE(vorlin::errorNameText(static_cast<ErrorName>(c.code)).empty()) << c.code;
  EXPECT_FALSE(vorlin::errorNameFromText("").has_value());
  EXPECT_FALSE(vorlin::errorNameFromText("outOfMemory").has_value());
  EXPECT_FALSE(vorlin::errorNameFromText("OutOfMemory ").has_value());
}

TEST(ErrorName, AlikeNamesStayDistinct) {
  EXPECT_EQ(static_cast<int>(ErrorName::AccessDenied), 10);
  EXPECT_EQ(static_cast<int>(ErrorName::PermissionDenied), 1);
  EXPECT_EQ(static_cast<int>(ErrorName::InvalidName), 99);
  EXPECT_EQ(static_cast<int>(ErrorName::InvalidAppName), 40);
  EXPECT_EQ(vorlin::errorNameText(ErrorName::SizeTooSmall), "SizeTooSmall");
}
