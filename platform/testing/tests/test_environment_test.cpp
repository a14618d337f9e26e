// What ctest gives every test: the tests' own fonts, whatever the machine has
// installed, and a temporary folder of the run's own in the build tree. Run
// by hand, outside ctest, the tests see the machine's.

#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// BOWLING_BUILD_DIR is set by ctest only.
const char* buildDir() { return std::getenv("BOWLING_BUILD_DIR"); }

std::string matchedFile(const std::string& pattern) {
  FcPattern* want = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
  FcConfigSubstitute(nullptr, want, FcMatchPattern);
  FcDefaultSubstitute(want);
  FcResult result = FcResultNoMatch;
  FcPattern* got = FcFontMatch(nullptr, want, &result);
  FcPatternDestroy(want);
  std::string file;
  FcChar8* path = nullptr;
  if (got && FcPatternGetString(got, FC_FILE, 0, &path) == FcResultMatch)
    file = fs::path(reinterpret_cast<const char*>(path)).filename().string();
  if (got) FcPatternDestroy(got);
  return file;
}

TEST(TestEnvironment, TextIsSetInDejaVuAlone) {
  if (!buildDir()) GTEST_SKIP() << "run outside ctest: the machine's fonts";
  // Pages ask for generic families and for the faces of other systems; every
  // answer is DejaVu's.
  const struct {
    const char* pattern;
    const char* file;
  } cases[] = {
      {"monospace", "DejaVuSansMono.ttf"},
      {"sans-serif", "DejaVuSans.ttf"},
      {"serif", "DejaVuSerif.ttf"},
      {"Arial", "DejaVuSans.ttf"},
      {"Helvetica:bold", "DejaVuSans-Bold.ttf"},
      {"Times New Roman", "DejaVuSerif.ttf"},
      {"Courier New", "DejaVuSansMono.ttf"},
      {"Noto Sans Mono", "DejaVuSans.ttf"},
      {"Liberation Mono", "DejaVuSansMono.ttf"},
      {"sans-serif:italic", "DejaVuSans-Oblique.ttf"},
      {"monospace:bold:italic", "DejaVuSansMono-BoldOblique.ttf"},
  };
  for (const auto& c : cases) EXPECT_EQ(matchedFile(c.pattern), c.file) << c.pattern;

  FcPattern* all = FcPatternCreate();
  FcObjectSet* fields = FcObjectSetBuild(FC_FILE, nullptr);
  FcFontSet* listed = FcFontList(nullptr, all, fields);
  int fonts = 0;
  for (int i = 0; listed && i < listed->nfont; ++i, ++fonts) {
    FcChar8* path = nullptr;
    if (FcPatternGetString(listed->fonts[i], FC_FILE, 0, &path) != FcResultMatch) continue;
    EXPECT_EQ(fs::path(reinterpret_cast<const char*>(path)).parent_path(), "/usr/share/fonts/truetype/dejavu") << path;
  }
  EXPECT_GT(fonts, 0);
  if (listed) FcFontSetDestroy(listed);
  FcObjectSetDestroy(fields);
  FcPatternDestroy(all);
}

TEST(TestEnvironment, TemporaryFilesGoToTheRunsFolderInTheBuildTree) {
  if (!buildDir()) GTEST_SKIP() << "run outside ctest: the machine's temporary folder";
  const fs::path temp = fs::temp_directory_path();
  const fs::path runs = fs::path(buildDir()) / "test-tmp";
  EXPECT_EQ(temp.parent_path(), runs) << temp;
  EXPECT_EQ(temp.filename().string().rfind("run-", 0), 0u) << temp;
  EXPECT_TRUE(fs::is_directory(temp));
}

}  // namespace
