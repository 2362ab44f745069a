// The delimiter tokenizer, from a table of cases.
#include "plain/plain.h"
#include "toolkit/toolkit.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Tokens = std::vector<std::string>;
// Built by count, since a string made from the literal "\0" would end at its terminator and be
// empty.
const std::string NUL(1, '\0');

TEST(Tokenize, Table) {
  struct Case {
    std::string text, delimiters;
    Tokens expected;
  };
  // Leading delimiters are skipped, but after the first token starts each delimiter ends a token,
  // so "x;;" gives "x" and two empty strings while ";;;" gives nothing.
  const std::vector<Case> cases = {
      {"", ";", {}},
      {"", "", {}},
      {";;;", ";", {}},
      {"x", ";", {"x"}},
      {"x;y", ";", {"x", "y"}},
      {";x", ";", {"x"}},
      {";;x;y", ";", {"x", "y"}},
      {"x;", ";", {"x", ""}},
      {"x;;", ";", {"x", "", ""}},
      {"x;;y", ";", {"x", "", "y"}},
      {";;x;;y;;", ";", {"x", "", "y", "", ""}},
      {"x y;z", " ;", {"x", "y", "z"}},
      {"x;y", "", {"x;y"}},
      {"  x  ", " ", {"x", "", ""}},
      {"x;y", ";;;", {"x", "y"}},                 // repeats change nothing
      {"a" + NUL + "b", NUL, {"a", "b"}},         // NUL splits
      {"a" + NUL + "b", ";", {"a" + NUL + "b"}},  // NUL is an ordinary byte
      {NUL + "a;" + NUL, NUL + ";", {"a", "", ""}},
      {";;;z", ";", {"z"}},
      {"\xff\xfe;\x80", ";", {"\xff\xfe", "\x80"}},  // bytes by value
  };
  for (const Case& c : cases) {
    Tokens out;
    Tokenize(c.text, out, c.delimiters);
    EXPECT_EQ(out, c.expected) << "text of " << c.text.size() << " bytes";
  }
}

TEST(Tokenize, ReusedOutputIsClearedAndKeepsItsStorage) {
  Tokens out = {"old", "tokens", "here", "and", "more"};
  // Room for 16 means neither call has to grow the vector, so a changed capacity would show that
  // its storage was replaced.
  out.reserve(16);
  const auto capacity = out.capacity();
  Tokenize("a,b", out, ",");
  EXPECT_EQ(out, (Tokens{"a", "b"}));
  EXPECT_EQ(out.capacity(), capacity);
  // Two tokens remain from the call above, so this checks that clearing happens even when no token
  // is found.
  Tokenize(",,,", out, ",");
  EXPECT_TRUE(out.empty());
}

TEST(Tokenize, CountIsOneMoreThanDelimitersAfterTheFirstToken) {
  // The fixed seed repeats the same sequence each run, so the trial number printed on failure
  // identifies the input.
  std::mt19937 gen(5);
  const std::string alphabet = std::string("ab; ,") + NUL;
  for (int trial = 0; trial < 2000; ++trial) {
    std::string text, delimiters;
    for (size_t k = gen() % 12; k > 0; --k) text += alphabet[gen() % alphabet.size()];
    for (size_t k = gen() % 4; k > 0; --k) delimiters += alphabet[gen() % alphabet.size()];
    Tokens out;
    Tokenize(text, out, delimiters);
    // With no delimiters this is 0 for non-empty text, which then counts as one token, and npos
    // for empty text.
    const size_t first = text.find_first_not_of(delimiters);
    size_t expected = 0;
    if (first != std::string::npos) {
      expected = 1;
      for (size_t k = first; k < text.size(); ++k) {
        // Adds 1 per delimiter: ";x;;y" split on ";" starts at index 1, meets two more and expects
        // 3.
        expected += delimiters.find(text[k]) != std::string::npos;
      }
    }
    ASSERT_EQ(out.size(), expected) << trial;
  }
}

}  // namespace
