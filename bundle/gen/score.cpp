// The frame score: every screen's sprites by frame label.
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "bundle/gen/art.h"
#include "bundle/gen/cast_lookup.h"
#include "bundle/gen/generator.h"
#include "bundle/gen/layout.h"
#include "bundle/gen/scenes.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/value.h"

namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;
using bundle_gen::memberOf;

// One sprite placement. Channel, member name and h/v position are given in every brace list in
// this file; the fields after them keep their defaults unless a list goes on to set them in this
// order.
struct Sprite {
  int channel;
  std::string member;
  int h;
  int v;
  int width = 0;  // 0: the member's own size
  int height = 0;
  int rotation = 0;
  int blend = 100;
  int flipH = 0;
  int flipV = 0;
};

class Frame {
 public:
  // Writes the sprite as a ten-value array in fixed field order, with the member name turned into
  // its member number by memberOf. The array is stored under "ch" plus the channel number, e.g.
  // "ch19".
  void add(const Sprite& s) {
    Array entry{Value(s.channel), Value(memberOf(s.member)), Value(s.h),        Value(s.v),     Value(s.width),
                Value(s.height),  Value(s.rotation),        Value(s.blend), Value(s.flipH), Value(s.flipV)};
    dict_.set("ch" + std::to_string(s.channel), Value(std::move(entry)));
  }
  // Moves the built dictionary out; each screen function calls this once, as its last step.
  Dictionary take() { return std::move(dict_); }

 private:
  Dictionary dict_;
};

// The question overlay of the title, options and trophy room on channels 19-23.
void questionOverlay(Frame& f, const std::string& text, const std::string& left, const std::string& right) {
  // Channels 19-23 of the overlay. The left choice sits at x 160 only for resume_yes and otherwise
  // at 220, and the right one at 222 only for resume_no and otherwise at 100. So in the title,
  // strikesbut stands at x 220 and tenpinbut at x 100.
  f.add({19, "Mask", 160, 240});
  f.add({20, "resume_placard", 160, 250});
  f.add({21, text, 161, 222});
  f.add({22, left, left == "resume_yes" ? 160 : 220, 284});
  f.add({23, right, right == "resume_no" ? 222 : 100, 284});
}

Dictionary title() {
  Frame f;
  f.add({0, "Default", 160, 240});
  f.add({2, "signtop001", 160, 58});
  f.add({3, "signtop004", 252, 40});
  const char* letters[7] = {"signbowlingB", "signbowlingO", "signbowlingW", "signbowlingL",
                            "signbowlingI", "signbowlingN", "signbowlingG"};
  // The letter centres come from art, so the sign's letters line up with how they are drawn. The
  // loop reads seven of them, for channels 4-10 on row 134.
  const std::vector<int> at = art::titleLetterCentres();
  for (int i = 0; i < 7; ++i) f.add({4 + i, letters[i], at[i], 134});
  f.add({11, "gobowling_btn", 160, 250});
  f.add({12, "playstrikes_btn", 160, 300});
  f.add({13, "trophyroom_btn", 160, 350});
  f.add({14, "highscores_btn", 160, 400});
  questionOverlay(f, "HighSelect_Text", "strikesbut", "tenpinbut");
  // The pause overlay and the menu button stay with the scripts after the title.
  f.add({298, "Mask", 160, 240});
  f.add({299, "resume_placard", 160, 250});
  f.add({300, "Resume_Text", 161, 222});
  f.add({301, "resume_yes", 160, 284});
  f.add({302, "resume_no", 222, 284});
  f.add({303, "infobutton_off", 294, 457});
  return f.take();
}

Dictionary chooseLane() {
  Frame f;
  f.add({0, "lanescreen_bg", 160, 240});
  f.add({1, "lanestar_off", 160, 292});
  f.add({2, "lanetav_off", 160, 156});
  f.add({3, "playersballs_btn", 160, 418});
  return f.take();
}

Dictionary players(bool strikes) {
  Frame f;
  f.add({0, strikes ? "playerscreen_bg_strikes" : "playerscreen_bg", 160, 240});
  // Strikes mode has one player row at top 135; otherwise four rows 35 apart, with tops at 125,
  // 160, 195 and 230.
  const int base = strikes ? 135 : 125;
  const int rows = strikes ? 1 : 4;
  for (int i = 0; i < rows; ++i) {
    const int top = base + 35 * i;
    // Each row uses channel 1+i for the check box, 5+i for the entry box, 9+i for the name and
    // 24+i for the small ball, so in strikes mode only the first channel of each group is filled.
    f.add({1 + i, "xbox_off", 50, top + 14});
    f.add({5 + i, "textEntryBoxGray", 70, top});
    // The name's 20-pixel text box draws from its top: two lower centres the
    // letters in the 28-pixel name box.
    f.add({9 + i, "PlayerNameText" + std::to_string(i + 1), 162, top + 16});
    f.add({24 + i, "smball_black", 272, top + 14});
  }
  const char* balls[4] = {"SelectBall_black_off", "SelectBall_red_off", "SelectBall_green_off",
                          "SelectBall_purple_off"};
  // Ball colours go on channels 13-16 at x 70, 130, 190 and 250, and the arrow on 17. Weights go
  // on 18-23 at x 35 to 285, in steps of 50.
  for (int i = 0; i < 4; ++i) f.add({13 + i, balls[i], 70 + 60 * i, 305});
  const char* weights[6] = {"btn_6lb", "btn_8lb", "btn_10lb", "btn_12lb", "btn_14lb", "btn_16lb"};
  for (int k = 0; k < 6; ++k) f.add({18 + k, weights[k], 35 + 50 * k, 378});
  f.add({17, "gobowlarrow_btn", 248, 442});
  return f.take();
}

Dictionary options() {
  Frame f;
  f.add({0, "options_bg", 160, 240});
  f.add({1, "Instructions", 160, 125});
  f.add({2, "options_bg_hole", 160, 240});
  f.add({3, "done_btn", 255, 452});
  f.add({4, "menu_btn", 65, 452});
  f.add({5, "arrow", 160, 131});
  // The music row (y 194-195) and the sound-effects row (y 229) each have a caption, a fill bar
  // and a slider knob.
  f.add({6, "Music_Caption", 74, 195});
  f.add({7, "slider_fill", 196, 194});
  f.add({8, "slider_btn", 287, 194});
  f.add({9, "Sound_FX_Caption", 66, 229});
  f.add({10, "slider_fill", 196, 229});
  f.add({11, "slider_btn", 287, 229});
  f.add({12, "show_score", 100, 257});
  f.add({13, "on_off", 93, 300});
  f.add({14, "toggle_slider", 110, 280});
  f.add({15, "show_TV", 232, 257});
  f.add({16, "on_off", 226, 300});
  f.add({17, "toggle_slider", 243, 280});
  f.add({18, "Credits_Body", 160, 372});
  // The overlay's channels 19-23 follow directly after the options' own channels 0-18.
  questionOverlay(f, "MenuSure_Text", "resume_yes", "resume_no");
  return f.take();
}

Dictionary trophyRoom() {
  Frame f;
  f.add({0, "trophycase_bg", 160, 240});
  f.add({1, "return_btn", 62, 452});
  for (int k = 0; k < 5; ++k) {
    // Room for two digits and the terminator, since k+1 runs from 1 to 5 and "%02d" gives "01" to
    // "05".
    char n[3];
    std::snprintf(n, sizeof n, "%02d", k + 1);
    // Five rows 17 apart, at y 182, 199, 216, 233 and 250, with the 300 texts on channels 2-6 and
    // the 710 texts on 7-11.
    f.add({2 + k, std::string("trophy_300text") + n, 88, 182 + 17 * k});
    f.add({7 + k, std::string("trophy_710text") + n, 232, 182 + 17 * k});
  }
  const char* rows[3][2] = {{"higame_name", "higame_score"}, {"hiavg_name", "hiavg_score"},
                            {"hiseries_name", "hiseries_score"}};
  for (int r = 0; r < 3; ++r) {
    // Three record rows at y 302, 336 and 370, as name/score pairs on channels 12-17.
    f.add({12 + 2 * r, rows[r][0], 118, 302 + 34 * r});
    f.add({13 + 2 * r, rows[r][1], 252, 302 + 34 * r});
  }
  f.add({18, "reset_btn", 258, 452});
  questionOverlay(f, "ClearTrophy_Text", "resume_yes", "resume_no");
  return f.take();
}

// A neighbour's pin deck at rest, where the side animations leave it.
Sprite restingDeck(int channel, const std::string& name, int side) {
  // The sprite's position is the rounded deck top-left plus the member's registration point. A
  // member with centre registration is offset by half the deck canvas instead, which puts the
  // picture's centre at the deck centre.
  const game::BitmapMemberDef* def = bundle_gen::bitmapOf(name);
  int rx = def->regX, ry = def->regY;
  if (rx == game::kCentreRegistration) {
    rx = scenes::kDeckW / 2;
    ry = scenes::kDeckH / 2;
  }
  return Sprite{channel, name, static_cast<int>(std::lround(scenes::deckLeft(side))) + rx,
                static_cast<int>(std::lround(scenes::deckTop())) + ry};
}

// The lane screens. `theme` names the picture set ("tav" or "star").
Dictionary lane(const std::string& theme, bool strikes) {
  using namespace layout;
  const bool star = theme == "star";
  const std::string Cap = star ? "Star" : "Tav";
  const int shown = -kSheetScroll;  // channels 76..292 are placed for the sheet scrolled away
  Frame f;
  f.add({0, "lane_backdrop_" + theme, 240, 191});
  f.add(restingDeck(1, "strike_L_001", -1));
  f.add(restingDeck(5, "strike_R_001", 1));
  // Centred vertically in the band between the pit row and the stage bottom, as are the gutter
  // mask and the ball-return overlay.
  f.add({15, "LaneMask_" + theme, 240, kPitRow + (kStageH - kPitRow) / 2});
  f.add({16, "Guttermask_" + theme, 240, kPitRow + (kStageH - kPitRow) / 2});
  // The trailing fields are width, height, rotation and blend, so these reflections draw at blend
  // 50 and 20 at their own size.
  f.add({39, "setter_reflection", 240, 192, 0, 0, 0, 50});
  f.add({40, "sweeper_reflection", 240, 164, 0, 0, 0, 20});
  f.add({41, "setter_refl_mask_" + theme, 240, 182});
  for (int i = 0; i < 2; ++i) {
    // Reflections use blend 35 and flipV 1, which mirrors them upside down, on channels 42-43. The
    // lights themselves go on 73-74.
    f.add({42 + i, "ball_light", kBallLightRefl[i].x, kBallLightRefl[i].y, 0, 0, 0, 35, 0, 1});
    f.add({73 + i, "ball_light", kBallLight[i].x, kBallLight[i].y});
  }
  const std::string pinLightName = star ? "pin_light" : "pin_light_tav";
  // Pins 1-10 put their reflections on channels 44-53 and their lights on 63-72. These stay clear
  // of 54-56, 61 and the star sign on 62.
  for (int pin = 1; pin <= 10; ++pin) {
    const Point p = pinLight(pin), r = pinLightReflection(pin);
    f.add({43 + pin, pinLightName, r.x, r.y, 0, 0, 0, 30, 0, 1});
    f.add({62 + pin, pinLightName, p.x, p.y});
  }
  f.add({54, "Pinsetter", 240, 58});
  f.add({55, "Pinsweeper", 240, 72});
  f.add({56, "BallReturnOverlay_" + theme, 240, kPitRow + (kStageH - kPitRow) / 2});
  f.add({61, "pin_mechanism_fg_" + theme, 240, kMaskingBottom / 2});
  // The sign: right of the menu button, left of the pin-deck lights.
  if (star) f.add({62, "neon01", 112, 4});
  f.add({75, "Black_ballhand", 240, 650});
  f.add({76, Cap + "_Tv_screen", kTvX, kTvY + shown});
  if (!strikes) {
    f.add({77, Cap + "_score_sheet", kSheetX, kSheetY + shown});
    f.add({78, Cap + "_name_highlight", kGridX, kGridTop0 + shown});
    f.add({79, Cap + "_round_highlight", kGridX, kGridTop0 + 12 + shown});
    const char* names[4] = {"Score_Names", "player2_name", "player3_name", "player4_name"};
    // Four score rows kRowPitch apart. Each name sits 130 to the right of the grid's x.
    for (int k = 0; k < 4; ++k) {
      f.add({80 + k, Cap + "_bowling_labels", kGridX, kGridTop0 + kRowPitch * k + shown});
      f.add({84 + k, names[k], kGridX + 2 + 128, kNameRowY + kRowPitch * k + shown});
    }
    f.add({293, "Name_backstrip", 400, kPanelY});
    f.add({294, "Frame_Display_Name", 416, kPanelY});
    f.add({295, "Frame_1", 464, kPanelFrameY});
  } else {
    f.add({77, "strikes_scoreboard", 240, 130 + shown});
    const char* nums[7] = {"num_strikes",         "num_turkeyBonus",    "num_SixpackBonus",    "num_strikesSubtotal",
                           "num_turkeySubtotal", "num_SixpackSubtotal", "num_StrikesGameScore"};
    // Counts go on channels 78-80 at x 262 and subtotals on 81-83 at x 322, in rows at y 94, 120
    // and 146 before the sheet offset. The game total goes on 84.
    for (int k = 0; k < 3; ++k) {
      f.add({78 + k, nums[k], 262, 94 + 26 * k + shown});      // count column
      f.add({81 + k, nums[3 + k], 322, 94 + 26 * k + shown});  // points column
    }
    f.add({84, nums[6], 300, 190 + shown});
    f.add({90, "Mask", 240, 240});
    // The placard is stretched to 262 by 196, where the other screens use its own size.
    f.add({91, "resume_placard", 240, 240, 262, 196});
    f.add({92, "StrikesPlay_Text", 240, 234});
    // Below the top bar, clear of the sign and the lane number.
    f.add({293, "strikes_scoredisplay", 446, 112});
    f.add({294, "StrikesScoreText", 480, 102});
    f.add({295, "StrikesOutsText", 480, 124});
  }
  // The game-over card: in strikes mode below the results sheet, so that the
  // final score stays in view.
  const int cardY = strikes ? 262 : 236;
  f.add({296, "game_over_placard", 240, cardY});
  f.add({297, "GameOver_Text", 240, cardY});
  return f.take();
}

}  // namespace

// Collects the nine screens under their names. ChooseBall reuses the players screen in strikes
// form, and StrikesGame is the tav lane in strikes form. A failed write throws with the writer's
// message, which main reports as a failed step.
BUNDLE_STEP(score) {
  Dictionary score;
  score.set("Title", Value(title()));
  score.set("ChooseLane", Value(chooseLane()));
  score.set("ChoosePlayers", Value(players(false)));
  score.set("ChooseBall", Value(players(true)));
  score.set("Options", Value(options()));
  score.set("TrophyRoom", Value(trophyRoom()));
  score.set("Tavrelon", Value(lane("tav", false)));
  score.set("Starlight", Value(lane("star", false)));
  score.set("StrikesGame", Value(lane("tav", true)));
  std::string error;
  if (!platform::plist::writeFile(ctx.resources / "score.plist", Value(std::move(score)), &error))
    throw std::runtime_error("score.plist: " + error);
}
