/*
 * Holds ToUpper and ToLower to a table read from disk, for every value from 0 to 0x10FFFF. Values
 * the table doesn't list, surrogates included, are expected to map to themselves.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quenlow {
namespace {

// The simple case mappings of every character, from the Unicode Character Database as Debian's
// unicode-data package installs it.
TEST(CaseMapping, EveryCharacterFollowsTheSimpleMappings) {
  std::ifstream data("/usr/share/unicode/UnicodeData.txt");
  ASSERT_TRUE(data) << "needs /usr/share/unicode/UnicodeData.txt (package unicode-data)";
  std::map<char32_t, std::pair<char32_t, char32_t>> mapped;  // upper, lower
  for (std::string line; std::getline(data, line);) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string x; std::getline(fields, x, ';');) f.push_back(x);
    // getline yields no field after a final semicolon, so the count varies with the line; padding
    // with empty strings keeps f[12] and f[13] readable.
    f.resize(15);
    const auto code = static_cast<char32_t>(std::stoul(f[0], nullptr, 16));
    auto field = [&](const std::string& s) {
      // An empty field means the character maps to itself: 'A' has no upper mapping, so its pair
      // is 0x41 and 0x61.
      return s.empty() ? code : static_cast<char32_t>(std::stoul(s, nullptr, 16));
    };
    mapped[code] = {field(f[12]), field(f[13])};
  }
  int wrong = 0;
  for (char32_t r = 0; r < 0x110000; ++r) {
    auto it = mapped.find(r);
    const auto [upper, lower] = it == mapped.end() ? std::pair{r, r} : it->second;
    // wrong goes up only on a mismatch, since && stops early; all are counted but just the first
    // ten are printed.
    if ((ToUpper(r) != upper || ToLower(r) != lower) && ++wrong <= 10) {
      ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(r) << ": upper "
                    << static_cast<unsigned>(ToUpper(r)) << " lower "
                    << static_cast<unsigned>(ToLower(r)) << ", mapped to "
                    << static_cast<unsigned>(upper) << " and " << static_cast<unsigned>(lower);
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace quenlow
