// The game's cast table. Names come as runs: a prefix, a counting number with
// its zero padding, and a suffix; or as single names.

#include "game/cast_table.h"

#include <array>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>

namespace game {
namespace {

// Members are numbered 0 to 742. Every per-member array in buildTable has this size, and
// buildTable throws unless each of these numbers gets a name and a library.
constexpr int kMembers = 743;

// A run of names: prefix + number (padded to `width` digits) + suffix, for
// members first .. first + (last - start).
struct NameRun {
  // Member number given to the name counted as `start`; each later count takes the next member.
  int first;
  const char* prefix;
  // Counting numbers run from start to last inclusive, so a run holds last - start + 1 members.
  int start;
  int last;
  // Minimum digit count; runName pads shorter numbers with leading zeros and leaves longer ones
  // whole.
  int width;
  // Appended after the digits; empty for most runs.
  const char* suffix;
};

// Runs must not overlap each other, the lists or the pin-angle block, because setName throws on a
// member named twice. Example: {476, "strike_L_", 2, 30, 3, ""} fills members 476..504 with
// strike_L_002 .. strike_L_030. A prefix may appear in two runs with a gap in its counting
// numbers, as spare_L_ 1..23 at 505 and 114..143 at 528, and then no member carries the numbers in
// between.
constexpr NameRun kRuns[] = {
    {19, "signtop", 1, 4, 3, ""},
    {50, "PlayerNameText", 1, 4, 1, ""},
    {99, "trophy_300text", 1, 5, 2, ""},
    {104, "trophy_710text", 1, 5, 2, ""},
    {167, "Blackballframes", 2, 13, 2, ""},
    {188, "Red_ballframes", 2, 13, 2, ""},
    {209, "Green_ballframes", 2, 13, 2, ""},
    {230, "Purple_ballframes", 2, 13, 2, ""},
    {250, "Frame_", 1, 10, 1, ""},
    {278, "TavScore_number_", 0, 9, 1, ""},
    {292, "TavScore_number_", 2, 8, 1, "circle"},
    {305, "neon", 1, 3, 2, ""},
    {314, "StarScore_number_", 0, 9, 1, ""},
    {328, "StarScore_number_", 2, 8, 1, "circle"},
    {356, "Star_Six_pack_", 1, 7, 1, ""},
    {363, "Star_300_", 1, 13, 1, ""},
    {376, "Star_split_pickup_", 1, 3, 1, ""},
    {383, "Star_200_", 1, 4, 1, ""},
    {387, "Star_field_goal_", 1, 4, 1, ""},
    {391, "Star_high_", 1, 5, 1, ""},
    {399, "Star_Beer_", 1, 4, 1, ""},
    {404, "Tav_6_pack_frame_", 1, 4, 1, ""},
    {410, "Tav_Turkey_", 1, 11, 1, ""},
    {425, "Tav_300_frame_", 1, 10, 1, ""},
    {441, "Tav_split_pickup_frame_", 1, 9, 1, ""},
    {450, "Tav_field_goal_frame_", 1, 5, 1, ""},
    {455, "Tav_7_10_pickup_frame_", 1, 8, 1, ""},
    {463, "Tav_200_game_frame_", 1, 5, 1, ""},
    {468, "Tav_beer_frame_", 1, 5, 1, ""},
    {476, "strike_L_", 2, 30, 3, ""},
    {505, "spare_L_", 1, 23, 3, ""},
    {528, "spare_L_", 114, 143, 3, ""},
    {558, "strike_R_", 4, 30, 3, ""},
    {585, "spare_R_", 1, 23, 3, ""},
    {608, "spare_R_", 113, 143, 3, ""},
    {639, "purple", 6, 19, 4, ""},
    {653, "gutterball_purple", 6, 23, 4, ""},
    {671, "green", 10, 24, 4, ""},
    {686, "return_Green", 1, 18, 4, ""},
    {704, "gutterball_green", 10, 31, 4, ""},
};

// Consecutive single names from a first member on.
struct NameList {
  // Member number of the first name; the others follow one member apart, in list order.
  int first;
  std::initializer_list<const char*> names;
};

// Lists fill the members the runs skip, so list ends and run starts meet exactly. For example, the
// list at 159 ends with Black_ball on member 166, which kBallArt treats as the first of that
// colour's thirteen roll pictures, and the run at 167 carries on with Blackballframes02. Members
// 127..158 are left out here for the pin-angle loop in buildTable.
const NameList kLists[] = {
    {0, {"Mask", "resume_placard", "Resume_Text", "resume_yes", "resume_yes_over", "resume_no", "resume_no_over",
         "infobutton_off", "infobutton_on"}},
    {9, {"Default", "loadcover", "gobowling_btn", "gobowling_btn_over", "playstrikes_btn", "playstrikes_btn_over",
         "trophyroom_btn", "trophyroom_btn_over", "highscores_btn", "highscores_btn_over"}},
    {23, {"signbowlingB", "signbowlingO", "signbowlingW", "signbowlingL", "signbowlingI", "signbowlingN",
          "signbowlingG", "HighSelect_Text", "tenpinbut", "tenpinbut_over", "strikesbut", "strikesbut_over"}},
    {35, {"lanescreen_bg", "lanestar_off", "lanestar_over", "lanetav_off", "lanetav_over", "playersballs_btn",
          "playersballs_btn_over", "playerscreen_bg", "playerscreen_bg_strikes", "gobowlarrow_btn",
          "gobowlarrow_btn_over", "xbox_off", "xbox_on", "textEntryBoxGray", "textEntryBoxWhite"}},
    {54, {"SelectBall_black_off", "SelectBall_black_on", "SelectBall_red_off", "SelectBall_red_on",
          "SelectBall_green_off", "SelectBall_green_on", "SelectBall_purple_off", "SelectBall_purple_on",
          "smball_black", "smball_red", "smball_green", "smball_purple", "btn_6lb", "btn_6lb_over", "btn_8lb",
          "btn_8lb_over", "btn_10lb", "btn_10lb_over", "btn_12lb", "btn_12lb_over", "btn_14lb", "btn_14lb_over",
          "btn_16lb", "btn_16lb_over"}},
    {78, {"options_bg", "options_bg_hole", "done_btn", "done_btn_over", "menu_btn", "menu_btn_over", "slider_btn",
          "slider_fill", "toggle_slider", "arrow", "arrow_pressed", "Instructions", "Music_Caption",
          "Sound_FX_Caption", "Credits_Body", "show_score", "show_TV", "on_off"}},
    {96, {"trophycase_bg", "return_btn", "return_btn_over"}},
    {109, {"higame_name", "higame_score", "hiavg_name", "hiavg_score", "hiseries_name", "hiseries_score",
           "standing_pin", "dark_pin", "pin33", "pin31", "pin29", "pin27", "pin25", "pin23", "pin21", "pin19",
           "pin17", "pin15"}},
    {159, {"ball_return_shadow", "Pinsetter", "Pinsweeper", "setter_reflection", "sweeper_reflection",
           "ball_light", "pin_light", "Black_ball"}},
    {179, {"ball_reflection_black", "Black_ballhand_left_3", "Black_ballhand_left_2", "Black_ballhand_left_1",
           "Black_ballhand", "Black_ballhand_right_1", "Black_ballhand_right_2", "Black_ballhand_right_3",
           "Red_ball"}},
    {200, {"Red_ball_reflection", "Red_ballhand_left_3", "Red_ballhand_left_2", "Red_ballhand_left_1",
           "Red_ballhand", "Red_ballhand_right_1", "Red_ballhand_right_2", "Red_ballhand_right_3", "Green_ball"}},
    {221, {"Green_ball_reflection", "Green_ballhand_left_3", "Green_ballhand_left_2", "Green_ballhand_left_1",
           "Green_ballhand", "Green_ballhand_right_1", "Green_ballhand_right_2", "Green_ballhand_right_3",
           "Purple_ball"}},
    {242, {"Purple_ball_reflection", "Purple_ballhand_left_3", "Purple_ballhand_left_2", "Purple_ballhand_left_1",
           "Purple_ballhand", "Purple_ballhand_right_1", "Purple_ballhand_right_2", "Purple_ballhand_right_3"}},
    {260, {"Frame_Display_Name", "Name_backstrip", "Score_Names", "player2_name", "player3_name", "player4_name",
           "lane_backdrop_tav", "pin_mechanism_fg_tav", "LaneMask_tav", "Guttermask_tav", "BallReturnOverlay_tav",
           "setter_refl_mask_tav", "Tav_Tv_screen", "Tav_bowling_labels", "Tav_score_sheet", "Tav_name_highlight",
           "Tav_round_highlight", "Tav_round_highlight_final"}},
    {288, {"TavScore_number_slash", "TavScore_number_X", "TavScore_number_hyphen", "TavScore_number_period"}},
    {299, {"lane_backdrop_star", "pin_mechanism_fg_star", "LaneMask_star", "Guttermask_star",
           "BallReturnOverlay_star", "setter_refl_mask_star"}},
    {308, {"Star_Tv_screen", "Star_bowling_labels", "Star_score_sheet", "Star_name_highlight",
           "Star_round_highlight", "Star_round_highlight_final"}},
    {324, {"StarScore_number_slash", "StarScore_number_X", "StarScore_number_hyphen", "StarScore_number_period"}},
    {335, {"reset_btn", "reset_btn_over", "ClearTrophy_Text", "pin_light_tav", "MenuSure_Text",
           "game_over_placard", "GameOver_Text", "strikes_scoreboard", "num_strikes", "num_turkeyBonus",
           "num_SixpackBonus", "num_strikesSubtotal", "num_turkeySubtotal", "num_SixpackSubtotal",
           "num_StrikesGameScore", "StrikesPlay_Text", "strikes_scoredisplay", "StrikesScoreText",
           "StrikesOutsText", "Star_Turkey_1", "Star_Turkey_2"}},
    {379, {"Star_PG_1", "Star_PG_2", "Star_7_10_1", "Star_7_10_2"}},
    {396, {"Star_high_average", "Star_high_game", "Star_high_series"}},
    {403, {"Tav_6_pack_background"}},
    {408, {"Tav_6_pack_text", "Tav_turkey_screen"}},
    {421, {"Tav_Turkey_shadow", "Tav_perfect_game_frame_1", "Tav_perfect_game_frame_2", "Tav_300_background"}},
    {435, {"Tav_curtain_left", "Tav_curtains_right", "Tav_high_background", "Tav_high_game_screen",
           "Tav_high_average_screen", "Tav_high_series_screen"}},
    {473, {"strike_L_001", "strike_R_001", "bowling_light"}},
    {726, {"LeftSetter", "LeftSweep106", "LeftSweep105", "LeftSweep104", "LeftSweep103", "LeftSweep102",
           "LeftSweep101", "LeftSweep100", "LeftSweepRefl", "LeftSweepRefl2", "sixdown", "gutterlights",
           "fourScore2", "fourScore", "gutterlights_tav", "fourScore2_tav", "fourScore_tav"}},
};

// Cast libraries as member ranges (inclusive).
struct LibRange {
  // Both ends are inclusive, so {42, 42, 3} covers the single member 42.
  int first;
  int last;
  // Library number. It also indexes kLibraryPriority, so it must stay below 18.
  int lib;
};

// Ranges are applied in order, and a later one overwrites an earlier one on any shared member.
// These ranges meet end to end from 0 to 742; a member that no range covers keeps lib -1 and makes
// buildTable throw. A library may own several separate ranges, as library 8 does.
constexpr LibRange kLibraries[] = {
    {0, 8, 0},       {9, 34, 1},      {35, 41, 2},     {42, 42, 3},     {43, 43, 4},     {44, 77, 3},
    {78, 95, 5},     {96, 114, 6},    {115, 165, 8},   {166, 186, 9},   {187, 207, 10},  {208, 228, 11},
    {229, 242, 8},   {243, 249, 12},  {250, 265, 8},   {266, 298, 13},  {299, 334, 14},  {335, 337, 6},
    {338, 338, 13},  {339, 339, 5},   {340, 341, 8},   {342, 353, 15},  {354, 472, 16},  {473, 742, 17},
};

// Indexed by library number and copied into each bitmap member's unloadPriority: library 0 gets 1,
// libraries 14 to 17 get 3 and all others get 0. Text members carry their own priority in
// kTextMembers instead.
constexpr int kLibraryPriority[18] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3};

constexpr unsigned kWhite = 0xFFFFFFFFu;  // all bits set

// Members listed here become text members in place of bitmaps, and their number is the index into
// the table. Such a member still needs a name and a library from the tables above or buildTable
// throws, yet the built entry uses only this record, including its own castLib and unloadPriority.
// If two entries shared a number, the later one would win.
const TextMemberDef kTextMembers[] = {
    {2, 218, 34, "Resume_Text", "Verdana-Bold", 14, 1, 255, 0, 1},
    {30, 218, 34, "HighSelect_Text", "Verdana-Bold", 14, 1, 255, 1, 0},
    {50, 175, 20, "PlayerNameText1", "Verdana-Bold", 14, 0, 255, 3, 0},
    {51, 175, 20, "PlayerNameText2", "Verdana-Bold", 14, 0, 255, 3, 0},
    {52, 175, 20, "PlayerNameText3", "Verdana-Bold", 14, 0, 255, 3, 0},
    {53, 175, 20, "PlayerNameText4", "Verdana-Bold", 14, 0, 255, 3, 0},
    {89, 280, 180, "Instructions", "Verdana", 12, 0, kWhite, 5, 0},
    {90, 42, 12, "Music_Caption", "Verdana-Bold", 12, 0, kWhite, 5, 0},
    {91, 66, 15, "Sound_FX_Caption", "Verdana-Bold", 12, 0, kWhite, 5, 0},
    {92, 320, 126, "Credits_Body", "Verdana", 10, 1, kWhite, 5, 0},
    {93, 131, 15, "show_score", "Verdana-Bold", 12, 0, kWhite, 5, 0},
    {94, 139, 15, "show_TV", "Verdana-Bold", 12, 0, kWhite, 5, 0},
    {95, 86, 15, "on_off", "Verdana-Bold", 12, 1, kWhite, 5, 0},
    {99, 88, 14, "trophy_300text01", "Verdana-Bold", 10, 1, 255, 6, 0},
    {100, 88, 14, "trophy_300text02", "Verdana-Bold", 10, 1, 255, 6, 0},
    {101, 88, 14, "trophy_300text03", "Verdana-Bold", 10, 1, 255, 6, 0},
    {102, 88, 14, "trophy_300text04", "Verdana-Bold", 10, 1, 255, 6, 0},
    {103, 88, 14, "trophy_300text05", "Verdana-Bold", 10, 1, 255, 6, 0},
    {104, 88, 14, "trophy_710text01", "Verdana-Bold", 10, 1, 255, 6, 0},
    {105, 88, 14, "trophy_710text02", "Verdana-Bold", 10, 1, 255, 6, 0},
    {106, 88, 14, "trophy_710text03", "Verdana-Bold", 10, 1, 255, 6, 0},
    {107, 88, 14, "trophy_710text04", "Verdana-Bold", 10, 1, 255, 6, 0},
    {108, 88, 14, "trophy_710text05", "Verdana-Bold", 10, 1, 255, 6, 0},
    {109, 125, 16, "higame_name", "Verdana-Bold", 12, 1, 255, 6, 0},
    {110, 42, 16, "higame_score", "Verdana-Bold", 12, 1, 255, 6, 0},
    {111, 125, 16, "hiavg_name", "Verdana-Bold", 12, 1, 255, 6, 0},
    {112, 42, 16, "hiavg_score", "Verdana-Bold", 12, 1, 255, 6, 0},
    {113, 125, 16, "hiseries_name", "Verdana-Bold", 12, 1, 255, 6, 0},
    {114, 42, 16, "hiseries_score", "Verdana-Bold", 12, 1, 255, 6, 0},
    {260, 288, 17, "Frame_Display_Name", "Verdana-Bold", 14, 0, kWhite, 8, 0},
    {262, 256, 11, "Score_Names", "Verdana-Bold", 9, 0, 255, 8, 0},
    {263, 256, 11, "player2_name", "Verdana-Bold", 9, 0, 255, 8, 0},
    {264, 256, 11, "player3_name", "Verdana-Bold", 9, 0, 255, 8, 0},
    {265, 256, 11, "player4_name", "Verdana-Bold", 9, 0, 255, 8, 0},
    {337, 228, 51, "ClearTrophy_Text", "Verdana-Bold", 14, 1, 255, 6, 0},
    {339, 228, 51, "MenuSure_Text", "Verdana-Bold", 14, 1, 255, 5, 0},
    {341, 122, 48, "GameOver_Text", "Verdana-Bold", 12, 1, 255, 8, 0},
    {343, 33, 13, "num_strikes", "Verdana-Bold", 11, 1, kWhite, 15, 3},
    {344, 33, 13, "num_turkeyBonus", "Verdana-Bold", 11, 1, kWhite, 15, 3},
    {345, 33, 13, "num_SixpackBonus", "Verdana-Bold", 11, 1, kWhite, 15, 3},
    {346, 33, 13, "num_strikesSubtotal", "Verdana-Bold", 11, 1, kWhite, 15, 3},
    {347, 33, 13, "num_turkeySubtotal", "Verdana-Bold", 11, 1, kWhite, 15, 3},
    {348, 33, 13, "num_SixpackSubtotal", "Verdana-Bold", 11, 1, kWhite, 15, 3},
    {349, 100, 16, "num_StrikesGameScore", "Verdana-Bold", 13, 1, kWhite, 15, 3},
    {350, 218, 132, "StrikesPlay_Text", "Verdana-Bold", 18, 1, 255, 15, 3},
    {352, 56, 15, "StrikesScoreText", "Verdana-Bold", 12, 1, kWhite, 15, 3},
    {353, 56, 15, "StrikesOutsText", "Verdana-Bold", 12, 1, kWhite, 15, 3},
};

// Registration points that belong with the artwork; every other bitmap is
// registered at its centre.
struct RegPoint {
  // Matched against every member's built name, so the point applies to each member with exactly
  // this name; a name that matches no member changes nothing.
  const char* name;
  // Stored as given in regX and regY; negative values are kept as written.
  int x;
  int y;
};

// Applied last, after the ball art, so an entry here overrides both the centre default and a
// kBallArt point. Names from runs must be written with their padding: purple0006 is member 639,
// the first of the run {639, "purple", 6, 19, 4, ""}.
const RegPoint kRegPoints[] = {
    {"Mask", 160, 240},
    {"Default", 160, 240},
    {"lanescreen_bg", 160, 240},
    {"playerscreen_bg", 160, 240},
    {"playerscreen_bg_strikes", 160, 240},
    {"options_bg", 160, 240},
    {"trophycase_bg", 160, 240},
    {"lane_backdrop_tav", 240, 191},
    {"lane_backdrop_star", 240, 191},
    {"textEntryBoxGray", 0, 0},
    {"textEntryBoxWhite", 0, 0},
    {"neon01", 0, 0},
    {"neon02", 0, 0},
    {"neon03", 0, 0},
    {"Tav_bowling_labels", 0, 0},
    {"Tav_score_sheet", 0, 0},
    {"Tav_name_highlight", 0, 0},
    {"Tav_round_highlight", 0, 0},
    {"Tav_round_highlight_final", 0, 0},
    {"Star_bowling_labels", 0, 0},
    {"Star_score_sheet", 0, 0},
    {"Star_name_highlight", 0, 0},
    {"Star_round_highlight", 0, 0},
    {"Star_round_highlight_final", 0, 0},
    {"strike_R_001", -92, 136},
    {"purple0006", -233, 44},
    {"purple0019", -114, 118},
    {"Tav_Turkey_4", 149, -9},
    {"Tav_Turkey_11", -122, -12},
    {"Tav_Turkey_shadow", 48, -68},
    {"Name_backstrip", 0, 18},
    // The SCORE/OUTS box slides in from the right: held 40 from its left edge,
    // it is wholly off screen when out and wholly on it when in.
    {"strikes_scoredisplay", 40, 28},
    {"fourScore2", -1, 186},
    {"fourScore", 11, 186},
    {"gutterlights", 11, 186},
};

// The ball's roll frames and the seven ball-in-hand pictures of each colour.
struct BallColourArt {
  int rollFirst;  // the ball picture, then twelve roll frames
  int handFirst;  // seven hand pictures, left_3 .. right_3
  // Registration point given to all thirteen roll members, rollFirst to rollFirst + 12.
  int rollX;
  int rollY;
};

// Each colour's members follow the lists and runs. For black, 166 is Black_ball, 167..178 are
// Blackballframes02..13, 179 is its reflection and 180..186 are the seven hand pictures. Red,
// green and purple repeat this pattern 21 members apart.
constexpr BallColourArt kBallArt[] = {
    {166, 180, 36, 77},   // black
    {187, 201, 36, 77},   // red
    {208, 222, 36, 77},   // green
    {229, 243, 37, 79},   // purple
};

// One x per hand picture in handFirst order, left_3 first; all seven share kHandRegY.
constexpr int kHandRegX[7] = {108, 102, 96, 90, 83, 77, 70};
constexpr int kHandRegY = 162;

// Builds one name of a run. "%0*d" takes the width as an argument and pads n with zeros to at
// least that many digits: n = 7 at width 3 gives "007", and the strike_L_ run at 476 turns 2 into
// strike_L_002.
std::string runName(const NameRun& run, int n) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%0*d", run.width, n);
  return std::string(run.prefix) + digits + run.suffix;
}

// Builds the whole table in stages over parallel per-member arrays: names from the lists, runs and
// pin angles; libraries from kLibraries; registration points from the centre default, then the
// ball art, then kRegPoints; and text records by member number. The final loop checks each member
// and emits one CastMemberDef per member in number order. Any clash or gap throws std::logic_error
// rather than yielding a partial table.
std::vector<CastMemberDef> buildTable() {
  std::array<std::string, kMembers> names;
  std::array<int, kMembers> lib;
  lib.fill(-1);
  std::array<int, kMembers> regX;
  std::array<int, kMembers> regY;
  // Every bitmap starts at the centre marker; only the ball art and kRegPoints below replace it.
  regX.fill(kCentreRegistration);
  regY.fill(kCentreRegistration);

  // Rejects numbers outside 0..742 and members that already hold a name, so any overlap among
  // lists, runs and pin angles surfaces as an exception.
  auto setName = [&](int n, std::string name) {
    if (n < 0 || n >= kMembers || !names[n].empty()) throw std::logic_error("cast table: member named twice");
    names[n] = std::move(name);
  };
  for (const NameList& list : kLists) {
    int n = list.first;
    for (const char* name : list.names) setName(n++, name);
  }
  // A run's member for count k is run.first + (k - run.start): for {278, "TavScore_number_", 0, 9,
  // 1, ""}, k = 0 lands on 278 and k = 9 on 287.
  for (const NameRun& run : kRuns)
    for (int k = run.start; k <= run.last; ++k) setName(run.first + (k - run.start), runName(run, k));
  // The pin-angle pictures: for k = 0..7, angle_k, angle_k_02, angle_k_03, angle_k_04.
  for (int k = 0; k < 8; ++k) {
    // Each k takes four consecutive members from 127: k = 2 gives angle_2 at 135 and
    // angle_2_02..angle_2_04 at 136..138, and k = 7 ends at 158, just before the list at 159.
    const std::string base = "angle_" + std::to_string(k);
    setName(127 + 4 * k, base);
    setName(128 + 4 * k, base + "_02");
    setName(129 + 4 * k, base + "_03");
    setName(130 + 4 * k, base + "_04");
  }

  // Ranges must lie within 0..742, since n indexes lib directly.
  for (const LibRange& range : kLibraries)
    for (int n = range.first; n <= range.last; ++n) lib[n] = range.lib;

  // Set before kRegPoints so that a named point can still override a ball picture.
  for (const BallColourArt& art : kBallArt) {
    // Thirteen members: the ball picture at rollFirst and its twelve roll frames.
    for (int n = art.rollFirst; n <= art.rollFirst + 12; ++n) {
      regX[n] = art.rollX;
      regY[n] = art.rollY;
    }
    // Hand pictures take x from kHandRegX by position and share the y kHandRegY.
    for (int i = 0; i < 7; ++i) {
      regX[art.handFirst + i] = kHandRegX[i];
      regY[art.handFirst + i] = kHandRegY;
    }
  }
  // Each point is compared with all 743 names, so one point can set several members, and a later
  // point wins on a shared name.
  for (const RegPoint& point : kRegPoints) {
    for (int n = 0; n < kMembers; ++n) {
      if (names[n] == point.name) {
        regX[n] = point.x;
        regY[n] = point.y;
      }
    }
  }

  // Value-initialised to null pointers, so members without a text record read as bitmaps. The
  // pointers refer into the static kTextMembers array, and the record is copied into def.text when
  // the entry is built.
  std::array<const TextMemberDef*, kMembers> text{};
  for (const TextMemberDef& def : kTextMembers) text[def.number] = &def;

  std::vector<CastMemberDef> table;
  table.reserve(kMembers);
  for (int n = 0; n < kMembers; ++n) {
    // Applies to text members too: their name and library must come from the tables above even
    // though the text record supplies its own.
    if (names[n].empty() || lib[n] < 0) throw std::logic_error("cast table: member without a definition");
    // Value-initialised, so the unused half of the pair (text for bitmaps, bitmap for text
    // members) holds zeros and empty strings.
    CastMemberDef def{};
    if (text[n]) {
      def.isText = true;
      def.text = *text[n];
    } else {
      def.isText = false;
      // Library and unload priority come from the member's range: member 300,
      // pin_mechanism_fg_star, falls in {299, 334, 14} and gets kLibraryPriority[14] = 3.
      def.bitmap = BitmapMemberDef{n, names[n], regX[n], regY[n], lib[n], kLibraryPriority[lib[n]]};
    }
    // Pushed in number order, so a member's index in the vector equals its number.
    table.push_back(std::move(def));
  }
  return table;
}

}  // namespace

// Builds the table on the first call only. Under the rules for function-local statics, concurrent
// first calls wait for that single build, and an exception from buildTable leaves the table
// unbuilt so that the next call tries again. The reference stays valid until the program ends.
const std::vector<CastMemberDef>& castTable() {
  static const std::vector<CastMemberDef> table = buildTable();
  return table;
}

}  // namespace game
