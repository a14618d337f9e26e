// Charset names as replies write them, text in them turned into UTF-8, and
// MIME types from the system's database.
#include <gtest/gtest.h>

#include "platform/foundation/mime_types.h"
#include "platform/foundation/strings.h"
#include "platform/foundation/text_encoding.h"

using namespace platform;

// Names are trimmed, lose one matching pair of quotes and are compared ignoring ASCII case.
// "utf-8//IGNORE" is refused because '/' is not a charset-name character, so iconv never sees the
// suffix.
TEST(TextEncoding, CharsetNamesInAnyCaseQuotedOrAnyNameIconvKnows) {
  const struct {
    const char* name;
    std::optional<unsigned> encoding;
  } cases[] = {
      {"UTF-8", 4u},        {"utf-8", 4u},          {"\"utf-8\"", 4u},        {" 'ISO-8859-1' ", 5u},
      {"latin1", 5u},       {"us-ascii", 1u},       {"Shift_JIS", 8u},        {"utf-16", 10u},
      {"windows-1252", 12u}, {"no-such-charset", std::nullopt}, {"", std::nullopt}, {"utf-8//IGNORE", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(text::encodingForCharsetName(c.name), c.encoding) << c.name;
  // Names beyond the platform's own numbers still stand for one encoding each.
  for (const char* name : {"iso-8859-15", "UTF-16LE", "KOI8-R", "CP437", "EBCDIC-US"}) {
    // These names are not in the built-in table; the first lookup gives each one a number for the
    // rest of the process.
    const auto encoding = text::encodingForCharsetName(name);
    ASSERT_TRUE(encoding) << name;
    // Such names are kept upper-cased, so the lower-case spelling maps to the same number.
    EXPECT_EQ(text::encodingForCharsetName(toLowerAscii(name)), encoding) << name;
  }
  // Two different names must not share one handed-out number.
  EXPECT_NE(text::encodingForCharsetName("CP437"), text::encodingForCharsetName("EBCDIC-US"));
}

TEST(TextEncoding, BytesInANamedCharsetBecomeUTF8) {
  const struct {
    const char* charset;
    std::string bytes;
    std::optional<std::string> text;
  } cases[] = {
      {"iso-8859-1", "caf\xE9", "caf\xC3\xA9"},
      {"iso-8859-15", "\xA4", "\xE2\x82\xAC"},  // the euro sign
      {"utf-16le", std::string("h\0i\0", 4), "hi"},
      {"windows-1252", "\x93q\x94", "\xE2\x80\x9Cq\xE2\x80\x9D"},
      {"utf-8", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"utf-8", "caf\xE9", std::nullopt},  // not UTF-8
      {"shift_jis", "\x82", std::nullopt},  // cut short
  };
  for (const auto& c : cases) {
    const auto encoding = text::encodingForCharsetName(c.charset);
    ASSERT_TRUE(encoding) << c.charset;
    // A decoding failure gives nullopt, not partial text. UTF-8 is only validated, and a Shift_JIS
    // lead byte with nothing after it counts as input cut short.
    EXPECT_EQ(text::decodeToUTF8(bytesOf(c.bytes), *encoding), c.text) << c.charset;
  }
  // 0x7654321 is not in the table and lies below the range of handed-out numbers, so no iconv name
  // is found.
  EXPECT_FALSE(text::decodeToUTF8(bytesOf("x"), 0x7654321));
}

// Lookups ignore the extension's case, as "JSON" shows; an empty or unknown extension gives
// nullopt.
TEST(MimeTypes, FromTheSystemsListThenItsGlobs) {
  EXPECT_EQ(mimeTypeForExtension("png"), "image/png");
  EXPECT_EQ(mimeTypeForExtension("JSON"), "application/json");
  EXPECT_EQ(mimeTypeForExtension("webp"), "image/webp");
  EXPECT_EQ(mimeTypeForExtension("kra"), "application/x-krita");  // shared-mime-info only
  EXPECT_EQ(mimeTypeForExtension("no-such-extension"), std::nullopt);
  EXPECT_EQ(mimeTypeForExtension(""), std::nullopt);
}

TEST(MimeTypes, ReadersTakeTheFirstEntryAndOnlyWhatIsWellFormed) {
  MimeTypeTable table;
  // The first line to name an extension keeps it, so "text/x-other html" does not replace
  // text/html. A type with no extensions adds nothing, and "not-a-type" has no slash and is
  // skipped.
  readMimeTypesList("# comment\ntext/html\t\thtml htm # trailing\nnot-a-type  xyz\ntext/x-other html\n"
                    "application/x-empty\nimage/PNG\tPNG\n",
                    table);
  // The weight-80 glob for *.htm does not displace the earlier entry. Only plain "*.ext" patterns
  // count, a trailing ":cs" flag included; README, the two-dot *.tar.gz, the bracket class *.[ch]
  // and the field-less "40:broken" add nothing.
  readMimeGlobs("# header\n80:text/x-late:*.htm\n50:image/x-a:*.aaa:cs\n50:text/x-b:README\n"
                "50:text/x-c:*.tar.gz\n50:text/x-d:*.[ch]\n40:broken\n",
                table);
  // The extension is lower-cased ("png") while the type keeps its case ("image/PNG").
  const MimeTypeTable expected = {{"html", "text/html"}, {"htm", "text/html"}, {"png", "image/PNG"},
                                  {"aaa", "image/x-a"}};
  EXPECT_EQ(table, expected);
}
