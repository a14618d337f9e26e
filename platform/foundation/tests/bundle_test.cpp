/*
 * Tests Bundle against resource trees written into a fresh temporary folder: localized string
 * tables in the classic text format and in UTF-16, the parseStringsFile parser with its error
 * reporting and byte cleanup, resource lookup by name and type, and Info.plist reading with its
 * fallback identifier. Each test first writes files through put, then builds a Bundle on the
 * folder.
 */
#include "platform/foundation/bundle.h"

#include <gtest/gtest.h>

#include "platform/files/files.h"
#include "platform/testing/temp_dir.h"

using namespace platform;

namespace {

class BundleTest : public ::testing::Test {
 protected:
  void put(const std::string& rel, std::string_view text) {
    // An ASSERT inside a void helper returns only from the helper, so the test continues even
    // after a failed write.
    ASSERT_TRUE(files::writeAtomically(dir.path() / rel, text));
  }
  platform::testutil::TempDir dir;
};

}  // namespace

TEST_F(BundleTest, LocalizedStringsParseTheClassicFormat) {
  // The table mixes block and line comments that contain quote-and-equals text, escape sequences,
  // an unquoted key, a key with no value and non-ASCII text.
  put("en.lproj/Localizable.strings",
      "/* A comment with \"quotes\" = ; */\n"
      "\"Play\" = \"Play now\";\n"
      "// a line comment \"x\" = \"y\";\n"
      "\"Escapes\"=\"tab\\there \\\"q\\\" back\\\\slash\\nline \\U00E9 \\UD83C\\UDFB3\";\n"
      "bare_key = \"bare\";\n"
      "\"Self\";\n"
      "\"caf\xC3\xA9\" = \"na\xC3\xAFve\"; /* trailing */\n");
  Bundle b(dir.path());
  EXPECT_EQ("Play now", b.localizedString("Play"));
  EXPECT_EQ("tab\there \"q\" back\\slash\nline \xC3\xA9 \xF0\x9F\x8E\xB3", b.localizedString("Escapes"));
  EXPECT_EQ("bare", b.localizedString("bare_key"));
  EXPECT_EQ("Self", b.localizedString("Self"));
  EXPECT_EQ("na\xC3\xAFve", b.localizedString("caf\xC3\xA9"));
  // The "x" entry sits inside a line comment, so a lookup returns the key itself, as it does for
  // any absent key.
  EXPECT_EQ("x", b.localizedString("x"));  // inside a comment
  EXPECT_EQ("No such key", b.localizedString("No such key"));
  // The second argument names a table that does not exist, which also falls back to the key.
  EXPECT_EQ("Play", b.localizedString("Play", "Other"));  // a missing table
}

TEST_F(BundleTest, StringsFilesInUtf16AndBrokenFiles) {
  // UTF-16LE with a byte-order mark, as string files often are, in the resource folder itself.
  std::u16string text = u"\uFEFF\"Hi\" = \"H\u00E9llo\";";
  std::string bytes;
  // Each unit is written low byte first, making the file UTF-16LE.
  for (char16_t c : text) bytes += static_cast<char>(c & 0xFF), bytes += static_cast<char>(c >> 8);
  put("Localizable.strings", bytes);
  EXPECT_EQ("H\xC3\xA9llo", Bundle(dir.path()).localizedString("Hi"));

  std::string err;
  Dictionary d = parseStringsFile("\"a\" = \"1\";\n\"b\" = \"2\"\n\"c\" = \"3\";", &err);
  EXPECT_EQ("1", d.get("a").asString());
  EXPECT_FALSE(d.contains("c"));
  EXPECT_NE(std::string::npos, err.find("line 3")) << err;
  // Each input fails a different way: an unterminated string, an unclosed comment, a missing
  // value, a missing key and a missing '='.
  for (const char* broken : {"\"a\" = \"unterminated", "/* open", "\"a\" = ;", "= \"x\";", "\"a\" \"b\";"}) {
    err.clear();
    parseStringsFile(broken, &err);
    EXPECT_FALSE(err.empty()) << broken;
  }
  // A byte that is not UTF-8 must not reach the text drawing, which would stop drawing altogether.
  d = parseStringsFile("\"Name\" = \"Touch to \xFF enter\";\n\"\xC3\" = \"x\";", &err);
  EXPECT_EQ("Touch to \xEF\xBF\xBD enter", d.get("Name").asString());
  // A bad byte in a key is replaced just as one in a value is.
  EXPECT_EQ("x", d.get("\xEF\xBF\xBD").asString());
  // Octal escapes name characters: past ASCII they are written as UTF-8.
  d = parseStringsFile("\"o\" = \"\\101\\257\\351\";", &err);
  // Octal 101 is 65, 'A', while 351 is 233, which is above ASCII and so is written as two UTF-8
  // bytes.
  EXPECT_EQ("A\xC2\xAF\xC3\xA9", d.get("o").asString());
}

TEST_F(BundleTest, FindsResourcesByNameAndType) {
  put("score.plist", "<plist><dict/></plist>");
  put("en.lproj/help.html", "<p>");
  put("sub/pins.txt", "1,2");
  Bundle b(dir.path());
  EXPECT_EQ(dir.path() / "score.plist", b.pathForResource("score", "plist"));
  // A name that already has its extension matches both with an empty type and with the type
  // repeated.
  EXPECT_EQ(dir.path() / "score.plist", b.pathForResource("score.plist", ""));
  EXPECT_EQ(dir.path() / "score.plist", b.pathForResource("score.plist", "plist"));
  // Lookup also searches language folders such as en.lproj.
  EXPECT_EQ(dir.path() / "en.lproj/help.html", b.pathForResource("help", "html"));
  EXPECT_EQ(dir.path() / "sub/pins.txt", b.pathForResource("sub/pins", "txt"));
  EXPECT_FALSE(b.pathForResource("score", "png").has_value());
  EXPECT_FALSE(b.pathForResource("", "").has_value());
  EXPECT_FALSE(b.pathForResource("sub", "").has_value());  // a folder is not a resource
  // A name that leaves the bundle through ".." or an absolute path is refused, even though the
  // file it points to exists.
  EXPECT_FALSE(b.pathForResource("../" + dir.path().filename().string() + "/score", "plist").has_value());
  EXPECT_FALSE(b.pathForResource((dir.path() / "score").string(), "plist").has_value());
}

TEST_F(BundleTest, InfoDictionaryAndIdentifier) {
  // With no Info.plist the built-in identifier is used.
  EXPECT_EQ("com.bowling.game", Bundle(dir.path()).bundleIdentifier());
  put("Info.plist", "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>com.test.app</string>"
                    "<key>CFBundleVersion</key><string>1.2</string></dict></plist>");
  Bundle b(dir.path());
  EXPECT_EQ("com.test.app", b.bundleIdentifier());
  EXPECT_EQ("1.2", b.infoDictionary().get("CFBundleVersion").asString());
  // A truncated plist behaves like a missing one: the identifier falls back and the dictionary is
  // empty.
  put("Info.plist", "<plist><dict><key>CFBundleIdentifier</key>");  // broken
  EXPECT_EQ("com.bowling.game", Bundle(dir.path()).bundleIdentifier());
  EXPECT_TRUE(Bundle(dir.path()).infoDictionary().empty());
}
