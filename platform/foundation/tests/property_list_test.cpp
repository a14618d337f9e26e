#include "platform/foundation/property_list.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/tests/temp_dir.h"

using namespace platform;

namespace {

Value sample() {
  Data bytes;
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<uint8_t>(i * 7));
  Dictionary inner{{"z last", Value(Array{Value(1), Value("two"), Value(Array{}), Value(Dictionary{})})},
                   {"a first", Value(false)}};
  return Value(Dictionary{
      {"text", Value("caf\xC3\xA9 \xF0\x9F\x8E\xB3 <&> \"quoted\" 'single' ]]>")},
      {"lines", Value("a\r\nb\rc\td\n")},
      {"empty", Value("")},
      {"negative", Value(-42)},
      {"min", Value(static_cast<long long>(INT64_MIN))},
      {"big unsigned", Value(static_cast<unsigned long long>(UINT64_MAX))},
      {"real", Value(0.1)},
      {"tiny", Value(-1.5e-300)},
      {"yes", Value(true)},
      {"when", Value(Date{784111777})},
      {"blob", Value(bytes)},
      {"no bytes", Value(Data{})},
      {"nested", Value(inner)},
      {"", Value("empty key")},
  });
}

}  // namespace

TEST(PropertyList, RoundTripsEveryKindAndKeepsOrder) {
  Value v = sample();
  std::string err;
  auto xml = plist::write(v, &err);
  ASSERT_TRUE(xml.has_value()) << err;
  EXPECT_NE(std::string::npos, xml->find("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\""));
  EXPECT_NE(std::string::npos, xml->find("<date>1994-11-06T08:49:37Z</date>"));
  EXPECT_NE(std::string::npos, xml->find("<integer>18446744073709551615</integer>"));
  auto back = plist::read(*xml, &err);
  ASSERT_TRUE(back.has_value()) << err << "\n" << *xml;
  EXPECT_EQ(v, *back);
  EXPECT_EQ(v.dictionary().keys(), back->dictionary().keys());
  EXPECT_EQ(v["nested"].dictionary().keys(), (*back)["nested"].dictionary().keys());
  EXPECT_TRUE((*back)["big unsigned"].isUnsigned());
  EXPECT_EQ(INT64_MIN, (*back)["min"].asInt());
  EXPECT_EQ(0.1, (*back)["real"].asDouble());
  EXPECT_TRUE((*back)["real"].isReal());
  EXPECT_TRUE((*back)["when"].isDate());
  // Writing what was read gives the same document.
  EXPECT_EQ(*xml, plist::write(*back));
}

TEST(PropertyList, ReadsHandWrittenDocuments) {
  const char* doc = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>com.example.x</string>
  <key>hex</key><integer> 0x1F </integer>
  <key>plus</key><real>+2.5</real>
  <key>inf</key><real>-infinity</real>
  <key>data</key><data>
    Zm9v
    YmFy
  </data>
  <key>cdata</key><string><![CDATA[<b>&amp;</b>]]></string>
  <key>ent</key><string>&lt;&#233;&#x1F3B3;&gt;</string>
  <key>dup</key><integer>1</integer>
  <key>dup</key><integer>2</integer>
</dict>
</plist>)";
  std::string err;
  auto v = plist::read(doc, &err);
  ASSERT_TRUE(v.has_value()) << err;
  EXPECT_EQ("com.example.x", (*v)["CFBundleIdentifier"].asString());
  EXPECT_EQ(31, (*v)["hex"].asInt());
  EXPECT_EQ(2.5, (*v)["plus"].asDouble());
  EXPECT_TRUE(std::isinf((*v)["inf"].asDouble()));
  EXPECT_EQ(Data({'f', 'o', 'o', 'b', 'a', 'r'}), (*v)["data"].data());
  EXPECT_EQ("<b>&amp;</b>", (*v)["cdata"].asString());
  EXPECT_EQ("<\xC3\xA9\xF0\x9F\x8E\xB3>", (*v)["ent"].asString());
  EXPECT_EQ(2, (*v)["dup"].asInt());
  // A bare value is a document too.
  EXPECT_EQ(Value(Array{Value(1)}), plist::read("<array><integer>1</integer></array>"));
}

TEST(PropertyList, RefusesMalformedDocuments) {
  const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  const std::string bad[] = {
      "",
      "not xml",
      head + "<dict><key>a</key><string>x</string>",  // truncated
      head + "<dict><key>a</key></dict></plist>",      // key without value
      head + "<dict><string>x</string></dict></plist>",
      head + "<dict><key>a</key><key>b</key><true/></dict></plist>",
      head + "<integer>12x</integer></plist>",
      head + "<integer>18446744073709551616</integer></plist>",
      head + "<integer>-9223372036854775809</integer></plist>",
      head + "<integer></integer></plist>",
      head + "<real>1.5.2</real></plist>",
      head + "<date>yesterday</date></plist>",
      head + "<data>Zm9v*</data></plist>",
      head + "<true>x</true></plist>",
      head + "<string><b/></string></plist>",
      head + "<unknown/></plist>",
      head + "</plist>",
      head + "<string>a</string><string>b</string></plist>",
      head + "<array>stray<true/></array></plist>",
      head + "<string>&undefined;</string></plist>",
      // Entity declarations are refused outright (no "billion laughs").
      "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
      "<plist><string>&b;</string></plist>",
      "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<plist><string>&x;</string></plist>",
      std::string(2000, '<'),
  };
  for (const auto& doc : bad) {
    std::string err;
    EXPECT_FALSE(plist::read(doc, &err).has_value()) << doc;
    EXPECT_FALSE(err.empty()) << doc;
  }
  // Absurd nesting is refused rather than recursed into.
  std::string deep = head;
  for (int i = 0; i < 5000; ++i) deep += "<array>";
  EXPECT_FALSE(plist::read(deep).has_value());
  // Every prefix of a valid document is refused, never crashes.
  std::string good = *plist::write(sample());
  for (size_t n = 0; n < good.size(); n += 7) EXPECT_FALSE(plist::read(good.substr(0, n)).has_value()) << n;
}

TEST(PropertyList, WriterRefusesWhatXmlCannotCarry) {
  EXPECT_FALSE(plist::write(Value()).has_value());
  EXPECT_FALSE(plist::write(Value(Date{NAN})).has_value());
  EXPECT_FALSE(plist::write(Value(Date{INFINITY})).has_value());
  EXPECT_FALSE(plist::write(Value(Array{Value(1), Value()})).has_value());
  EXPECT_FALSE(plist::write(Value("bell\x07")).has_value());
  EXPECT_FALSE(plist::write(Value("\xFF\xFE")).has_value());
  EXPECT_FALSE(plist::write(Value(Dictionary{{"bad\x01key", Value(1)}})).has_value());
  EXPECT_FALSE(plist::isPropertyList(Value(Dictionary{{"k", Value()}})));
  EXPECT_TRUE(plist::isPropertyList(sample()));
}

TEST(PropertyList, FilesAreWrittenAndReadBack) {
  platform::testutil::TempDir dir;
  auto path = dir.path() / "sub" / "x.plist";
  ASSERT_TRUE(plist::writeFile(path, sample()));
  EXPECT_EQ(sample(), plist::readFile(path));
  std::string err;
  EXPECT_FALSE(plist::readFile(dir.path() / "missing.plist", &err).has_value());
  EXPECT_FALSE(err.empty());
}
