/*
 * Checks the static cast table and the member array built from it. Three small helpers read one
 * row through castTable().at() and use isText to pick its text or bitmap half, so each test can
 * ask for a member's name or library by number. The tests fix the counts, the numbering, the names
 * where runs start and end, the text columns and the registration points. They then call
 * defineCastMembers on a fresh SpriteBaseAppDelegate to see the rows copied into its member array.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "game/SpriteBaseAppDelegate.h"
#include "game/cast_table.h"
#include "stage/Director.h"

namespace {

const game::CastMemberDef& def(int n) { return game::castTable().at(n); }

// A text row is named by its textKey and a bitmap row by its bitmap name, so the uniqueness check
// below treats both kinds as one pool of names.
std::string nameOf(int n) { return def(n).isText ? def(n).text.textKey : def(n).bitmap.name; }

// The library number likewise lives in whichever half isText selects.
int libOf(int n) { return def(n).isText ? def(n).text.castLib : def(n).bitmap.castLib; }

TEST(CastTable, HasEveryMemberOnceInOrder) {
  const auto& table = game::castTable();
  // 743 rows: the 696 bitmaps plus the 47 text members counted at the end.
  ASSERT_EQ(table.size(), 743u);
  int bitmaps = 0, texts = 0;
  std::set<std::string> names;
  for (size_t n = 0; n < table.size(); ++n) {
    // Each row carries its own number, and it must equal its index, so the table can be indexed
    // directly by member number.
    const int number = table[n].isText ? table[n].text.number : table[n].bitmap.number;
    EXPECT_EQ(number, static_cast<int>(n));
    (table[n].isText ? texts : bitmaps) += 1;
    // insert leaves .second false when the name is already in the set, which flags a repeated name
    // or text key.
    EXPECT_TRUE(names.insert(nameOf(static_cast<int>(n))).second) << "duplicate name " << nameOf(static_cast<int>(n));
  }
  EXPECT_EQ(bitmaps, 696);
  EXPECT_EQ(texts, 47);
}

TEST(CastTable, LibrariesHoldTheirMembers) {
  std::map<int, int> counts;
  for (int n = 0; n < 743; ++n) counts[libOf(n)] += 1;
  // The counts add up to 743 and no library 7 appears; the maps are compared whole, so a member
  // filed under an unlisted library also fails.
  const std::map<int, int> expected = {{0, 9},   {1, 26},  {2, 7},   {3, 35},  {4, 1},   {5, 19},
                                       {6, 22},  {8, 83},  {9, 21},  {10, 21}, {11, 21}, {12, 7},
                                       {13, 34}, {14, 36}, {15, 12}, {16, 119}, {17, 270}};
  EXPECT_EQ(counts, expected);
  // Members numbered among other libraries' members.
  EXPECT_EQ(libOf(43), 4);
  EXPECT_EQ(libOf(339), 5);
  for (int n : {335, 336, 337}) EXPECT_EQ(libOf(n), 6);
  EXPECT_EQ(libOf(338), 13);
  // The purple ball rolls from library 8 but its hand pictures are library 12.
  EXPECT_EQ(libOf(229), 8);
  EXPECT_EQ(libOf(241), 8);
  EXPECT_EQ(libOf(243), 12);
}

// Spot-checks names at the edges of runs of similarly named members; a run need not count upwards
// or stand apart, as with LeftSweep106 at 727 and LeftSweep100 at 733, or strike_R_001 at 474
// beside strike_L_002 at 476.
TEST(CastTable, NamesOfRuns) {
  const std::map<int, std::string> expected = {
      {0, "Mask"},
      {19, "signtop001"},
      {22, "signtop004"},
      {29, "signbowlingG"},
      {43, "playerscreen_bg_strikes"},
      {53, "PlayerNameText4"},
      {103, "trophy_300text05"},
      {117, "pin33"},
      {126, "pin15"},
      {127, "angle_0"},
      {128, "angle_0_02"},
      {131, "angle_1"},
      {158, "angle_7_04"},
      {167, "Blackballframes02"},
      {178, "Blackballframes13"},
      {183, "Black_ballhand"},
      {230, "Purple_ballframes02"},
      {259, "Frame_10"},
      {287, "TavScore_number_9"},
      {289, "TavScore_number_X"},
      {292, "TavScore_number_2circle"},
      {298, "TavScore_number_8circle"},
      {305, "neon01"},
      {334, "StarScore_number_8circle"},
      {375, "Star_300_13"},
      {420, "Tav_Turkey_11"},
      {472, "Tav_beer_frame_5"},
      {474, "strike_R_001"},
      {476, "strike_L_002"},
      {504, "strike_L_030"},
      {528, "spare_L_114"},
      {557, "spare_L_143"},
      {558, "strike_R_004"},
      {608, "spare_R_113"},
      {638, "spare_R_143"},
      {639, "purple0006"},
      {670, "gutterball_purple0023"},
      {686, "return_Green0001"},
      {725, "gutterball_green0031"},
      {727, "LeftSweep106"},
      {733, "LeftSweep100"},
      {742, "fourScore_tav"},
  };
  for (const auto& [n, name] : expected) EXPECT_EQ(nameOf(n), name) << "member " << n;
}

// Colours are compared as unsigned values, 255 for member 2 and 0xFFFFFFFF for member 89, so the
// field must hold a full 32-bit value.
TEST(CastTable, TextMembersCarryTheirColumns) {
  const game::TextMemberDef& resume = def(2).text;
  ASSERT_TRUE(def(2).isText);
  EXPECT_EQ(resume.width, 218);
  EXPECT_EQ(resume.height, 34);
  EXPECT_EQ(resume.fontName, "Verdana-Bold");
  EXPECT_EQ(resume.colour, 255u);
  EXPECT_EQ(resume.unloadPriority, 1);
  const game::TextMemberDef& instructions = def(89).text;
  EXPECT_EQ(instructions.fontName, "Verdana");
  EXPECT_EQ(instructions.colour, 0xFFFFFFFFu);
  EXPECT_EQ(def(349).text.textKey, "num_StrikesGameScore");
  EXPECT_EQ(def(349).text.unloadPriority, 3);
  EXPECT_FALSE(def(351).isText);  // strikes_scoredisplay sits between text members
}

// Registration offsets may be zero, negative on either axis (-92 across for 474, -68 down for
// 421), or the kCentreRegistration marker on both axes, as for 115.
TEST(CastTable, RegistrationPoints) {
  auto reg = [](int n) { return std::pair(def(n).bitmap.regX, def(n).bitmap.regY); };
  EXPECT_EQ(reg(0), std::pair(160, 240));
  EXPECT_EQ(reg(266), std::pair(240, 191));
  EXPECT_EQ(reg(48), std::pair(0, 0));
  EXPECT_EQ(reg(167), std::pair(36, 77));
  EXPECT_EQ(reg(230), std::pair(37, 79));
  EXPECT_EQ(reg(180), std::pair(108, 162));
  EXPECT_EQ(reg(249), std::pair(70, 162));
  EXPECT_EQ(reg(474), std::pair(-92, 136));
  EXPECT_EQ(reg(421), std::pair(48, -68));
  EXPECT_EQ(reg(738), std::pair(-1, 186));
  // Member 115 stores the marker here, and after defineCastMembers the same member reports
  // centerRegistered.
  EXPECT_EQ(reg(115), std::pair(game::kCentreRegistration, game::kCentreRegistration));
  EXPECT_EQ(def(28).bitmap.unloadPriority, 0);
  EXPECT_EQ(def(300).bitmap.unloadPriority, 3);
  EXPECT_EQ(def(5).bitmap.unloadPriority, 1);
}

TEST(CastTable, DefineCastMembersFillsTheMemberTable) {
  // A fresh delegate whose member array reaches at least index 1324.
  SpriteBaseAppDelegate g;
  // Slots past the cast keep what they held.
  g.member[743].number = 4242;
  g.member[1324].castLibNum = 77;
  // Only slots 0..742 are rewritten: each gets its number, loaded false, loadOrder -1 and a type
  // taken from isText.
  g.defineCastMembers();
  int bitmaps = 0, texts = 0;
  for (int n = 0; n < 743; ++n) {
    const DirMember& m = g.member[n];
    EXPECT_EQ(m.number, n);
    EXPECT_FALSE(m.loaded);
    EXPECT_EQ(m.loadOrder, -1);
    if (m.type == kDirMemberBitmap) ++bitmaps;
    if (m.type == kDirMemberText) ++texts;
  }
  EXPECT_EQ(bitmaps, 696);
  EXPECT_EQ(texts, 47);
  // The values 4242 and 77 survive, so the copy stops at the end of the table.
  EXPECT_EQ(g.member[743].number, 4242);
  EXPECT_EQ(g.member[1324].castLibNum, 77);
  EXPECT_EQ(g.member[100].castLibNum, 6);
  // A text member is registered at the centre of its box: member 2 is 218 by 34, giving 109 and
  // 17.
  EXPECT_EQ(g.member[2].regPoint.x, 109.0f);
  EXPECT_EQ(g.member[2].regPoint.y, 17.0f);
  EXPECT_EQ(g.member[166].name, "Black_ball");
  EXPECT_TRUE(g.member[115].centerRegistered);
}

}  // namespace
