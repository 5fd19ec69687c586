#include "platform/files/dosname.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::dos_upper;
using platform::plain_dos_name;
using platform::same_name;

TEST(DosName, UpperCasingIsAsciiOnly) {
  // The neighbours of the letters, 8-bit bytes (code page 437's e acute and
  // E acute) and "no byte" stay as they are.
  EXPECT_EQ(dos_upper(std::string("az`{@[AZ09\x82\x90\xff")), "AZ`{@[AZ09\x82\x90\xff");
  EXPECT_EQ(dos_upper('q'), 'Q');
  EXPECT_EQ(dos_upper(static_cast<char>(0xE1)), static_cast<char>(0xE1));
  EXPECT_EQ(dos_upper(0xE1), 0xE1);  // a byte as a line read returns it
  EXPECT_EQ(dos_upper(-1), -1);
  EXPECT_EQ(dos_upper(std::string_view("")), "");
}

TEST(DosName, SameNameFoldsAsciiCaseOnly) {
  const struct {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"readme.txt", "README.TXT", true}, {"ReadMe.Txt", "rEADmE.tXT", true}, {"", "", true},
      {"README.TXT", "README.TX", false}, {"r\x82sum\x82", "R\x90SUM\x90", false},  // no code page folding
      {"A`", "Aa", false},  // '`' is not 'a' less a case bit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_name(c.a, c.b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(same_name(c.b, c.a), c.same) << c.b << " " << c.a;
  }
}

TEST(DosName, PlainDosName) {
  for (const char* name : {"A", "README", "README.TXT", "ABCDEFGH.XYZ", "A.", "R\x90SUM\x90.TXT", "~$-!.#&%", "a.b"})
    EXPECT_TRUE(plain_dos_name(name)) << name;
  for (const char* name : {"", ".TXT", "ABCDEFGHI", "ABCDEFGHI.TXT", "A.TEXT", "A.B.C", "C:X", "..\\X", "DIR/X", "A*.TXT",
                           "A?", "A B", "A|B", "A>B", "A<B", "A+B", "A,B", "A;B", "A=B", "A[B]", "A\"B", "A\x7f",
                           "A\tB"})
    EXPECT_FALSE(plain_dos_name(name)) << name;
  EXPECT_FALSE(plain_dos_name(std::string("A\0B", 3)));
}

}  // namespace
