#include "registration/registration_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnvault::registration {
namespace {

const std::string kPath = "C:\\ProgramData\\Tarnvault\\VQTK.exe";

TEST(RegistrationLayout, SystemValuesInWriteOrder) {
  const auto values = BuildRegistration(kPath, ".vqt", "Tarnvault", "Tarnvault document", 0);
  ASSERT_TRUE(values);
  EXPECT_EQ((*values)[0].key, "SOFTWARE\\Classes\\.vqt");
  EXPECT_EQ((*values)[0].text, "Tarnvault");
  EXPECT_EQ((*values)[1].key, "SOFTWARE\\Classes\\Tarnvault");
  EXPECT_EQ((*values)[1].text, "Tarnvault document");
  EXPECT_EQ((*values)[2].key, "SOFTWARE\\Classes\\Tarnvault\\DefaultIcon");
  EXPECT_EQ((*values)[2].text, "C:\\ProgramData\\Tarnvault\\VQTK.exe,0");
  EXPECT_EQ((*values)[3].key, "SOFTWARE\\Classes\\Tarnvault\\shell\\open\\command");
  EXPECT_EQ((*values)[3].text, "\"C:\\ProgramData\\Tarnvault\\VQTK.exe\" \"%1\"");
}

TEST(RegistrationLayout, IconIndexOnlyInDefaultIcon) {
  for (const int index : {3, -7, 999999, -99999}) {
    const auto values = BuildRegistration(kPath, ".vqt", "Tarnvault", "d", index);
    ASSERT_TRUE(values) << index;
    EXPECT_EQ((*values)[2].text, kPath + "," + std::to_string(index));
    EXPECT_EQ((*values)[3].text, "\"" + kPath + "\" \"%1\"");
  }
}

TEST(RegistrationLayout, RemovalKeysInOrder) {
  const auto keys = BuildRemovalKeys(".vqt", "Tarnvault");
  ASSERT_TRUE(keys);
  EXPECT_EQ((*keys)[0], "SOFTWARE\\Classes\\.vqt");
  EXPECT_EQ((*keys)[1], "SOFTWARE\\Classes\\Tarnvault\\DefaultIcon");
  EXPECT_EQ((*keys)[2], "SOFTWARE\\Classes\\Tarnvault\\shell\\open\\command");
  EXPECT_EQ((*keys)[3], "SOFTWARE\\Classes\\Tarnvault");
}

// Each argument at the longest it may be, and one byte more. The ProgID's
// limit comes from its longest key, "SOFTWARE\Classes\<ProgID>\shell\open\command",
// which must fit 260 bytes: 260 - 17 - 19 = 224.
struct Limit {
  const char* what;
  std::string path, extension, prog_id, description;
  int icon_index;
  bool fits;
};

TEST(RegistrationLayout, ArgumentsAtAndPastTheirBuffers) {
  const std::string p = "C:\\p.exe";
  const Limit cases[] = {
      {"path 260", std::string(260, 'p'), ".vqt", "T", "d", 0, true},
      {"path 261", std::string(261, 'p'), ".vqt", "T", "d", 0, false},
      {"extension 32", p, "." + std::string(31, 'e'), "T", "d", 0, true},
      {"extension 33", p, "." + std::string(32, 'e'), "T", "d", 0, false},
      {"ProgID 224", p, ".vqt", std::string(224, 'T'), "d", 0, true},
      {"ProgID 225", p, ".vqt", std::string(225, 'T'), "d", 0, false},
      {"description 260", p, ".vqt", "T", std::string(260, 'd'), 0, true},
      {"description 261", p, ".vqt", "T", std::string(261, 'd'), 0, false},
      {"index 1000000", p, ".vqt", "T", "d", 1000000, false},
      {"index -100000", p, ".vqt", "T", "d", -100000, false},
      {"empty extension", p, "", "T", "d", 0, false},
      {"empty ProgID", p, ".vqt", "", "d", 0, false},
      {"extension naming a deeper key", p, ".vqt\\x", "T", "d", 0, false},
      {"ProgID naming a deeper key", p, ".vqt", "CLSID\\x", "d", 0, false},
      {"empty description", p, ".vqt", "T", "", 0, true},
  };
  for (const Limit& c : cases) {
    EXPECT_EQ(
        BuildRegistration(c.path, c.extension, c.prog_id, c.description, c.icon_index).has_value(),
        c.fits)
        << c.what;
  }
  EXPECT_EQ(BuildRemovalKeys(".vqt", std::string(224, 'T')).has_value(), true);
  EXPECT_EQ(BuildRemovalKeys(".vqt", std::string(225, 'T')).has_value(), false);
  EXPECT_EQ(BuildRemovalKeys("", "Tarnvault").has_value(), false);
  EXPECT_EQ(BuildRemovalKeys(".vqt", "").has_value(), false);
}

TEST(RegistrationLayout, LongestValuesStillFitTheirBuffer) {
  const auto values =
      BuildRegistration(std::string(260, 'p'), ".vqt", "T", std::string(260, 'd'), -99999);
  ASSERT_TRUE(values);
  for (const DefaultValue& value : *values) EXPECT_LT(value.text.size(), kValueBytes);
  EXPECT_EQ((*values)[3].text.size(), 267U);  // the quoted path and ` "%1"`
}

}  // namespace
}  // namespace tarnvault::registration
