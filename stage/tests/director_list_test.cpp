/*
 * Tests the Director's bounded float lists and its reader of comma-separated integer files from
 * the bundle. A DirList holds its items in val[1] to val[count], so val[0] is never an item. Item
 * reads truncate toward zero. Every operation that would grow a list past 50 items is refused,
 * either with a message or silently.
 */
#include <gtest/gtest.h>

#include <vector>

#include "stage/Director.h"
#include "stage/tests/stage_fixture.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

DirList listOf(std::initializer_list<float> items) {
  DirList l = Director::blankList();
  for (float v : items) Director::add(&l, v);
  return l;
}

// Copies only the 1-based item slots val[1] to val[count].
std::vector<float> items(const DirList& l) { return std::vector<float>(l.val + 1, l.val + 1 + l.count); }

const char* kLimitMessage = "Attempt to setAt beyond limit of MAXLISTSIZE\n";

}  // namespace

TEST(DirListTest, AddReadsBackTruncatedTowardZero) {
  DirList l = listOf({3.0f, 7.6f});
  EXPECT_EQ(l.count, 2);
  EXPECT_FLOAT_EQ(l.val[2], 7.6f);
  // getLast and getAt truncate toward zero: 7.6 reads as 7 and -2.9 as -2. Index 0, or an empty
  // list, gives 0.
  EXPECT_EQ(Director::getLast(&l), 7);
  EXPECT_EQ(Director::getAt(l, 1), 3);
  Director::append(&l, -2.9f);
  EXPECT_EQ(Director::getLast(&l), -2);
  EXPECT_EQ(Director::getAt(l, 0), 0);
  DirList empty = Director::blankList();
  EXPECT_EQ(Director::getLast(&empty), 0);
}

TEST(DirListTest, SetAtGrowsWithZerosAndStopsAtTheLimit) {
  DirList l = Director::blankList();
  // Setting past the end fills the gap with zeros: index 4 on an empty list gives 0, 0, 0, 9.
  Director::setAt(&l, 4, 9);
  EXPECT_EQ(items(l), (std::vector<float>{0, 0, 0, 9}));

  DirList five = listOf({1, 2, 3, 4, 5});
  Director::setAt(&five, 2, 8);
  EXPECT_EQ(items(five), (std::vector<float>{1, 8, 3, 4, 5}));

  struct Case {
    int index;
    int expectedCount;
    bool logged;
  } cases[] = {{50, 50, false}, {51, 10, false}, {52, 10, true}, {60, 10, true}, {1000000, 10, true}};
  for (const Case& c : cases) {
    DirList ten = listOf({1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    // The stale 7s show that growing zeroes the skipped slots instead of exposing old values.
    for (int s = 11; s <= 50; ++s) ten.val[s] = 7;  // stale slots
    CaptureStdout();
    Director::setAt(&ten, c.index, 5);
    std::string out = GetCapturedStdout();
    EXPECT_EQ(ten.count, c.expectedCount) << c.index;
    EXPECT_EQ(out, c.logged ? kLimitMessage : "") << c.index;
    if (c.index == 50) {
      for (int s = 11; s < 50; ++s) EXPECT_EQ(ten.val[s], 0) << s;
      EXPECT_EQ(ten.val[50], 5);
    } else {
      EXPECT_EQ(ten.val[10], 1);  // items are untouched
    }
  }
}

TEST(DirListTest, FullListRefusesAddAndInsertInsteadOfWritingPastTheRecord) {
  // The guard float sits right after the record, so a write past val[50] would change it.
  struct Guarded {
    DirList list;
    float guard = 123;
  } g;
  g.list = Director::blankList();
  for (int i = 1; i <= 50; ++i) Director::add(&g.list, float(i));
  ASSERT_EQ(g.list.count, 50);
  CaptureStderr();
  Director::add(&g.list, 99);
  Director::addAt(&g.list, 1, 99);
  std::string err = GetCapturedStderr();
  EXPECT_EQ(g.list.count, 50);
  EXPECT_EQ(g.list.val[1], 1);
  EXPECT_EQ(g.list.val[50], 50);
  EXPECT_EQ(g.guard, 123);
  EXPECT_NE(err.find("list full"), std::string::npos);
  // setAt within a full list still replaces.
  Director::setAt(&g.list, 50, -1);
  EXPECT_EQ(Director::getLast(&g.list), -1);
}

TEST(DirListTest, InsertDeleteFindAndInit) {
  DirList l = listOf({4, 5});
  Director::addAt(&l, 1, 9);
  EXPECT_EQ(items(l), (std::vector<float>{9, 4, 5}));
  l = listOf({4, 5});
  Director::addAt(&l, 3, 9);
  EXPECT_EQ(items(l), (std::vector<float>{4, 5, 9}));

  l = listOf({4, 5, 6});
  Director::deleteAt(&l, 2);
  EXPECT_EQ(items(l), (std::vector<float>{4, 6}));
  // An index past the count, zero or a negative index leaves the list as it was.
  for (int bad : {4, 0, -3}) {
    DirList same = listOf({4, 5, 6});
    Director::deleteAt(&same, bad);
    EXPECT_EQ(items(same), (std::vector<float>{4, 5, 6})) << bad;
  }
  DirList empty = Director::blankList();
  Director::deleteAt(&empty, 1);
  EXPECT_EQ(empty.count, 0);

  l = listOf({1, 2.000001f, 3});
  // getPos matches within a small tolerance, so 2.000001 matches 2.0 but 2.0001 does not.
  // deleteOne removes only the first match.
  EXPECT_EQ(Director::getPos(&l, 2.0f), 2);
  l = listOf({1, 2.0001f});
  EXPECT_EQ(Director::getPos(&l, 2.0f), 0);
  l = listOf({4, 5, 5});
  Director::deleteOne(&l, 5);
  EXPECT_EQ(items(l), (std::vector<float>{4, 5}));
  Director::deleteOne(&l, 42);  // absent: unchanged
  EXPECT_EQ(items(l), (std::vector<float>{4, 5}));

  // initList stops before the first value equal to its first argument, here -1, and takes at most
  // 50 values.
  EXPECT_EQ(items(Director::initList(-1, {3, 4, -1, 8})), (std::vector<float>{3, 4}));
  EXPECT_EQ(Director::initList(-1, {-1, 3}).count, 0);
  std::vector<double> many(70, 2.0);
  DirList capped = Director::initList(-1, std::span<const double>(many));
  EXPECT_EQ(capped.count, 50);
}

TEST(DirListTest, IntegerListsFromBundleTextFiles) {
  stage_test::TempBundle bundle;
  struct Case {
    const char* text;
    std::vector<int> expected;
  } cases[] = {
      {"1,2,3", {1, 2, 3}},
      {"1,,3", {1, 0, 3}},
      {"1,2,3,", {1, 2, 3}},
      {"1,2,3,\n", {1, 2, 3}},
      {"1,2,3,\r\n", {1, 2, 3}},
      {"1,2, ", {1, 2}},
      {"4,5\n", {4, 5}},
      {"7,8\n9,10", {7, 8, 10}},
      {" -12,+3,abc,\n5", {-12, 3, 0, 5}},
      {"99999999999,-99999999999", {2147483647, -2147483647 - 1}},
  };
  // As the cases show, an empty middle field reads as 0, text reads as 0, and a trailing empty or
  // blank field adds nothing. Out-of-range values clamp to the int limits.
  for (const Case& c : cases) {
    bundle.writeText("list.txt", c.text);
    int out[8];
    std::fill(std::begin(out), std::end(out), -77);
    int n = Director::integerArrayFromFileArray("list", out, 8);
    EXPECT_EQ(std::vector<int>(out, out + n), c.expected) << c.text;
    // The untouched -77 at out[n] shows that nothing was written past the n items read.
    EXPECT_EQ(out[n], -77) << c.text;
  }
  int out[4] = {};
  EXPECT_EQ(Director::integerArrayFromFileArray("missing", out, 4), 0);
  bundle.writeText("empty.txt", "");
  EXPECT_EQ(Director::integerArrayFromFileArray("empty", out, 4), 0);
  // A missing file, an empty file and a null array each give 0.
  EXPECT_EQ(Director::integerArrayFromFileArray("list", nullptr, 4), 0);
}

TEST(DirListTest, IntegerListLongerThanTheArrayIsCutAtItsCapacity) {
  stage_test::TempBundle bundle;
  std::string sixty, fifty;
  for (int i = 1; i <= 60; ++i) sixty += std::to_string(i) + (i < 60 ? "," : "");
  for (int i = 1; i <= 50; ++i) fifty += std::to_string(i) + (i < 50 ? "," : "");
  bundle.writeText("Neon_sequence.txt", sixty);
  bundle.writeText("Exact.txt", fifty);

  int out[51];
  out[50] = -77;
  CaptureStderr();
  // Sixty items into fifty slots keeps the first fifty and names the file on stderr. Exactly fifty
  // items print nothing.
  EXPECT_EQ(Director::integerArrayFromFileArray("Neon_sequence", out, 50), 50);
  std::string err = GetCapturedStderr();
  EXPECT_EQ(out[49], 50);
  EXPECT_EQ(out[50], -77);
  EXPECT_NE(err.find("Neon_sequence.txt"), std::string::npos);

  CaptureStderr();
  EXPECT_EQ(Director::integerArrayFromFileArray("Exact", out, 50), 50);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(out[50], -77);
}
