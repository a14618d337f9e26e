/*
 * Checks that KeyedArchiver stores typed values under keys as text that KeyedUnarchiver reads
 * back. A nested archive travels as a plain Value, and a document of another shape or a newer
 * version is refused. A persistent Pasteboard keeps its items in a file under the data folder,
 * which outlives the object and may be corrupt on disk.
 */
#include "platform/foundation/keyed_archive.h"

#include <gtest/gtest.h>

#include "platform/files/files.h"
#include "platform/foundation/pasteboard.h"
#include "platform/testing/temp_dir.h"

using namespace platform;

namespace {

TEST(KeyedArchive, KindsRoundTripAndAWrongKindReadsAsAbsent) {
  KeyedArchiver a("Thing");
  a.encodeInt32("i32", -7);
  a.encodeInt64("i64", int64_t{1} << 40);
  a.encodeDouble("d", 52.123);
  a.encodeFloat("f", 1.5f);
  a.encodeBool("b", true);
  a.encodeDate("when", Date{1300000000.123});
  a.encodeObject("obj", Value(Array{Value(Date{12.5}), Value("x"), Value(Dictionary{{"n", Value(3)}})}));
  KeyedArchiver inner("Inner");
  inner.encodeInt32("n", 9);
  // A nested archive is stored through toValue and read back with KeyedUnarchiver::fromValue.
  a.encodeObject("nested", Value(Array{inner.toValue()}));
  auto text = a.archivedText();
  ASSERT_TRUE(text);

  auto u = KeyedUnarchiver::fromText(*text);
  ASSERT_TRUE(u);
  EXPECT_EQ("Thing", u->className());
  EXPECT_EQ(-7, u->decodeInt32("i32"));
  EXPECT_EQ(int64_t{1} << 40, u->decodeInt64("i64"));
  EXPECT_DOUBLE_EQ(52.123, u->decodeDouble("d"));
  EXPECT_EQ(1.5f, u->decodeFloat("f"));
  EXPECT_TRUE(u->decodeBool("b"));
  EXPECT_EQ(Date{1300000000.123}, u->decodeDate("when"));
  const Value obj = u->decodeObject("obj");
  ASSERT_EQ(3u, obj.count());
  EXPECT_EQ(Date{12.5}, obj[0].date());
  EXPECT_EQ(3, obj[2]["n"].asInt());
  auto nested = KeyedUnarchiver::fromValue(u->decodeObject("nested")[0]);
  ASSERT_TRUE(nested);
  EXPECT_EQ(9, nested->decodeInt32("n"));

  // Asked for as another kind, or absent: the zero value.
  EXPECT_EQ(0, u->decodeInt32("i64"));
  // Kinds must match exactly, even between the two integer widths.
  EXPECT_EQ(0, u->decodeInt64("i32"));
  EXPECT_FALSE(u->decodeDate("d"));
  EXPECT_TRUE(u->decodeObject("b").isNull());
  EXPECT_FALSE(u->containsValueForKey("missing"));
}

TEST(KeyedArchive, ForeignOrNewerDocumentsAreRefused) {
  // Refused in turn: empty text, a root that is not a dictionary, version 2, and a version 1
  // archive with no values dictionary.
  const char* cases[] = {
      "",
      "<plist><string>x</string></plist>",
      "<plist><dict><key>$archive</key><string>keyed</string><key>version</key><integer>2</integer>"
      "<key>class</key><string>A</string><key>values</key><dict/></dict></plist>",
      "<plist><dict><key>$archive</key><string>keyed</string><key>version</key><integer>1</integer>"
      "<key>class</key><string>A</string></dict></plist>",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(KeyedUnarchiver::fromText(text));
  }
}

TEST(Pasteboard, PersistentItemsOutliveTheInstanceAndGarbageReadsAsEmpty) {
  testutil::TempDir tmp;
  files::setDataDir(tmp.path());
  {
    // Without create, withName returns nothing for a board that does not exist yet.
    EXPECT_FALSE(Pasteboard::withName("org.test.board", false));
    auto board = Pasteboard::withName("org.test.board", true);
    board->setPersistent(true);
    board->setDataForType(Data{1, 2, 3}, "org.test.type");
  }
  // The board object was destroyed at the end of the block, and its items remain in this file.
  const auto file = tmp.path() / "Pasteboards" / "org.test.board.pasteboard";
  ASSERT_TRUE(files::exists(file));
  Pasteboard::removeWithName("org.test.board");
  EXPECT_FALSE(files::exists(file));

  files::makeDirectories(file.parent_path());
  // A file that does not parse still opens the board, which then simply has no data for the type.
  files::writeAtomically(file, std::string_view("not a property list"));
  auto board = Pasteboard::withName("org.test.board", false);
  ASSERT_TRUE(board);
  EXPECT_FALSE(board->dataForType("org.test.type"));
  Pasteboard::removeWithName("org.test.board");
}

}  // namespace
