// Checks the built bundle against everything that reads it: the cast's
// pictures, the frame score, the integer lists in their record formats, the
// localised strings and the property lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle_paths.h"
#include "game/cast_table.h"
#include "platform/foundation/bundle.h"
#include "platform/files/files.h"
#include "platform/foundation/property_list.h"
#include "platform/image/image.h"
#include "stage/Director.h"

namespace {

namespace fs = std::filesystem;

// Every path in the tests is resolved against this directory, so the tests check whatever the
// build left there, not the source assets.
const fs::path kDir = bundle::kBuiltResourceDir;

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, which
// readStrict then reports as "empty".
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The list format, read strictly: integers separated by commas, each line
// ending with a comma and the file ending with its last comma.
struct ParsedList {
  // The integers read so far, in file order, including those read before a problem was found.
  std::vector<int> values;
  // Empty when the file keeps the format; otherwise the first rule it breaks, used as the failure
  // message.
  std::string problem;
};

// Checks the whole-file ending first, then walks line by line, cutting each line at its commas.
// For example, "3,-4," gives 3 and -4, while "3,,4," stops at the empty token between the two
// commas.
ParsedList readStrict(const fs::path& p) {
  ParsedList out;
  const std::string text = slurp(p);
  if (text.empty()) {
    out.problem = "empty";
    return out;
  }
  // Only records the problem and goes on. A later line fault overwrites it with a more precise
  // message.
  if (text.back() != ',') out.problem = "does not end with a comma";
  std::istringstream lines(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(lines, line)) {
    ++lineNo;
    // An empty line, such as a blank line inside the file, counts as a line without its comma.
    if (line.empty() || line.back() != ',') {
      out.problem = "line " + std::to_string(lineNo) + " does not end with a comma";
      return out;
    }
    size_t start = 0;
    while (start < line.size()) {
      // Each line ends with a comma (checked just above), so a comma is always found from any
      // start inside the line.
      const size_t comma = line.find(',', start);
      const std::string tok = line.substr(start, comma - start);
      size_t used = 0;
      try {
        out.values.push_back(std::stoi(tok, &used));
      } catch (...) {
        used = 0;
      }
      // The number must be the whole token. "12x" is rejected because stoi consumes only "12", and
      // a token stoi cannot read at all has used reset to 0.
      if (tok.empty() || used != tok.size()) {
        out.problem = "bad number '" + tok + "' on line " + std::to_string(lineNo);
        return out;
      }
      start = comma + 1;
    }
  }
  return out;
}

class BundleTest : public ::testing::Test {
 protected:
  // Runs once before any test in the suite and points the platform's main bundle at the built
  // directory. The game's list reader below is given only a resource name.
  static void SetUpTestSuite() { platform::Bundle::setMainResourceDir(kDir); }

  // What the game's own reader makes of a list, with room to spare.
  static std::vector<int> readLikeTheGame(const std::string& name) {
    // 200000 zero-filled slots, far more than the lists are allowed to hold (the side animations
    // test caps the total at 80000), so the reader is not cut short by the buffer. The vector is
    // then shrunk to the count the reader returns.
    std::vector<int> buf(200000, 0);
    const int n = Director::integerArrayFromFileArray(name, buf.data(), static_cast<int>(buf.size()));
    buf.resize(n);
    return buf;
  }

  // Reads a list both ways. A format problem or a difference from the game's reading is a
  // non-fatal failure, and the game's values are still returned so the caller can go on checking
  // them.
  static std::vector<int> list(const std::string& name) {
    const ParsedList strict = readStrict(kDir / (name + ".txt"));
    EXPECT_EQ("", strict.problem) << name;
    const std::vector<int> game = readLikeTheGame(name);
    EXPECT_EQ(strict.values, game) << name << ": the game reads the list differently";
    return game;
  }
};

// The stage box of a picture drawn at (locH, locV), w x h (0: its own size),
// from its registration point as the stage runtime computes it.
struct Box {
  double left, top, right, bottom;
};
// Left/top is the draw point minus the registration point, scaled to the drawn size. Example: a 40
// x 20 picture registered at (20, 20), drawn at (100, 200) with w = 80 and h = 0, gets dw 80, dh
// 20, rx 40, ry 20, so the box is 60,180 to 140,200. A picture that fails to load gives an
// all-zero box.
Box boxOf(int member, int locH, int locV, int w, int h) {
  const game::CastMemberDef& d = game::castTable().at(member);
  double iw, ih, rx, ry;
  if (d.isText) {
    iw = d.text.width;
    ih = d.text.height;
    rx = d.text.width / 2;
    ry = d.text.height / 2;
  } else {
    const auto img = platform::image::load(kDir / (d.bitmap.name + ".png"));
    if (!img) return Box{0, 0, 0, 0};
    iw = img->width;
    ih = img->height;
    rx = d.bitmap.regX;
    ry = d.bitmap.regY;
    // Only when both coordinates carry the centre marker does the registration become the integer
    // centre of the image.
    if (rx == game::kCentreRegistration && ry == game::kCentreRegistration) {
      rx = img->width / 2;
      ry = img->height / 2;
    }
  }
  // A width or height of 0 (or less) means the picture's own size, so the scale factor is 1 on
  // that axis.
  const double dw = w > 0 ? w : iw, dh = h > 0 ? h : ih;
  rx = rx * dw / iw;
  ry = ry * dh / ih;
  return Box{locH - rx, locV - ry, locH - rx + dw, locV - ry + dh};
}

// Returns the first bitmap member with that name, or null when only text members or no member
// match.
const game::BitmapMemberDef* bitmapNamed(const std::string& name) {
  for (const game::CastMemberDef& d : game::castTable())
    if (!d.isText && d.bitmap.name == name) return &d.bitmap;
  return nullptr;
}

TEST_F(BundleTest, EveryPictureOfTheCastDecodesAtASensibleSize) {
  // Only these pictures are held to exact sizes. Every other picture need only fall within 4 to
  // 512 on each side.
  std::map<std::string, std::pair<int, int>> expected = {
      {"Default", {320, 480}},          {"Mask", {320, 480}},           {"lanescreen_bg", {320, 480}},
      {"playerscreen_bg", {320, 480}},  {"options_bg", {320, 480}},     {"trophycase_bg", {320, 480}},
      {"lane_backdrop_tav", {480, 480}}, {"lane_backdrop_star", {480, 480}}};
  int pictures = 0;
  for (const game::CastMemberDef& d : game::castTable()) {
    if (d.isText) continue;
    ++pictures;
    const fs::path path = kDir / (d.bitmap.name + ".png");
    std::string error;
    const auto img = platform::image::load(path, {}, &error);
    ASSERT_TRUE(img.has_value()) << d.bitmap.name << ": " << error;
    EXPECT_GE(img->width, 4) << d.bitmap.name;
    EXPECT_GE(img->height, 4) << d.bitmap.name;
    EXPECT_LE(img->width, 512) << d.bitmap.name;
    EXPECT_LE(img->height, 512) << d.bitmap.name;
    bool anyInk = false;
    // Checks the alpha byte of each RGBA pixel (offsets 3, 7, 11, ...) and stops at the first
    // non-zero one.
    for (size_t i = 3; i < img->rgba.size() && !anyInk; i += 4) anyInk = img->rgba[i] != 0;
    EXPECT_TRUE(anyInk) << d.bitmap.name << " is fully transparent";
    auto it = expected.find(d.bitmap.name);
    if (it != expected.end()) {
      EXPECT_EQ(it->second.first, img->width) << d.bitmap.name;
      EXPECT_EQ(it->second.second, img->height) << d.bitmap.name;
    }
  }
  // Counts only bitmap members, so adding or removing a picture in the cast table must be matched
  // here.
  EXPECT_EQ(696, pictures);
}

TEST_F(BundleTest, ThePortalButtonFaceIsAGiftOnAClearGround) {
  const auto img = platform::image::load(kDir / "icn-Gift-Box.png");
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(30, img->width);
  EXPECT_EQ(30, img->height);
  // Sample points inside the picture, checked by colour range rather than exact value so small
  // changes in drawing still pass. The corners are checked to stay fully transparent.
  const uint8_t* box = img->pixel(8, 20);
  const uint8_t* ribbon = img->pixel(15, 20);
  EXPECT_EQ(255, box[3]);
  EXPECT_GT(box[0], 150);
  EXPECT_LT(box[1], 90);
  EXPECT_GT(ribbon[0], 200);
  EXPECT_GT(ribbon[1], 160);
  EXPECT_LT(ribbon[2], 120);
  EXPECT_EQ(0, img->pixel(0, 0)[3]);
  EXPECT_EQ(0, img->pixel(29, 29)[3]);
}

TEST_F(BundleTest, TheStrikesBoardIsSolidInsideItsFrame) {
  // It hangs over the TV: nothing behind it may show through.
  const auto img = platform::image::load(kDir / "strikes_scoreboard.png");
  ASSERT_TRUE(img.has_value());
  // Samples every sixth pixel, keeping 8 pixels clear of each edge for the frame itself.
  for (int x = 8; x < img->width - 8; x += 6)
    for (int y = 8; y < img->height - 8; y += 6) EXPECT_EQ(255, img->pixel(x, y)[3]) << x << "," << y;
}

TEST_F(BundleTest, TheOptionsScreensPanelsLeaveTheFloorsRailClear) {
  // The rail runs across at 480 - 74, six points high: nothing of the screen's
  // panels (the credits' one last) darkens it.
  const auto img = platform::image::load(kDir / "options_bg_hole.png");
  ASSERT_TRUE(img.has_value());
  ASSERT_EQ(480, img->height);
  for (int x = 2; x < img->width - 2; x += 4)
    for (int y = 480 - 74; y < 480 - 72; ++y) EXPECT_GT(img->pixel(x, y)[0], 200) << x << "," << y;
}

TEST_F(BundleTest, BallPicturesSitOnTheirRegistrationPoints) {
  // The roll frames are drawn square around a ball whose foot is the
  // registration point, so the game's square resizing keeps them round.
  for (const char* name : {"Black_ball", "Red_ballframes07", "Green_ballframes13", "Purple_ball"}) {
    // The registration point comes from the cast table and the pixels from the built file, so this
    // ties the two together.
    const game::BitmapMemberDef* def = bitmapNamed(name);
    ASSERT_NE(nullptr, def);
    const auto img = platform::image::load(kDir / (std::string(name) + ".png"));
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->width, img->height) << name;
    // Just above the foot the ball is opaque; just below it, nothing.
    EXPECT_GT(img->pixel(def->regX, def->regY - 2)[3], 200) << name;
    // A foot on the bottom row has nothing below it to check.
    if (def->regY + 1 < img->height) {
      EXPECT_EQ(0, img->pixel(def->regX, def->regY + 1)[3]) << name;
    }
  }
}

TEST_F(BundleTest, ScoreFramesNameDefinedMembersOnRealChannels) {
  std::string error;
  const auto score = platform::plist::readFile(kDir / "score.plist", &error);
  ASSERT_TRUE(score.has_value()) << error;
  ASSERT_TRUE(score->isDictionary());
  const auto& table = game::castTable();
  for (const char* label : {"Title", "ChooseLane", "ChoosePlayers", "ChooseBall", "TrophyRoom", "Options",
                            "Tavrelon", "Starlight", "StrikesGame"}) {
    const platform::Value& frame = (*score)[label];
    ASSERT_TRUE(frame.isDictionary()) << label;
    std::set<int> channels;
    // Each entry is an array read by position: 0 channel, 1 cast member, 2 and 3 location, 4 and 5
    // drawn size (0 for own size), 7 blend, and 8 and 9 the flips.
    for (const auto& [key, entry] : frame.dictionary()) {
      ASSERT_TRUE(entry.isArray()) << label << " " << key;
      ASSERT_GE(entry.array().size(), 10u) << label << " " << key;
      const int channel = static_cast<int>(entry.array()[0].asInt(-1));
      const int member = static_cast<int>(entry.array()[1].asInt(-1));
      EXPECT_TRUE(channel >= 0 && channel < 320) << label << " channel " << channel;
      // insert returns false for a channel already seen in this frame, so a frame may not put two
      // sprites on one channel.
      EXPECT_TRUE(channels.insert(channel).second) << label << " names channel " << channel << " twice";
      ASSERT_TRUE(member >= 0 && member < static_cast<int>(table.size())) << label << " member " << member;
      const int blend = static_cast<int>(entry.array()[7].asInt(-1));
      EXPECT_TRUE(blend >= 0 && blend <= 100) << label << " blend " << blend;
      for (int flip : {8, 9}) EXPECT_TRUE(entry.array()[flip].asInt(-1) == 0 || entry.array()[flip].asInt(-1) == 1);
    }
  }
  // Menu screens are laid out on the 320 x 480 stage: every sprite lies on it.
  for (const char* label : {"Title", "ChooseLane", "ChoosePlayers", "ChooseBall", "TrophyRoom", "Options"}) {
    for (const auto& [key, entry] : (*score)[label].dictionary()) {
      const auto& a = entry.array();
      // One point of slack on each side lets pictures sit flush with the stage edge despite
      // rounding of half-size registration points.
      const Box b = boxOf(static_cast<int>(a[1].asInt()), static_cast<int>(a[2].asInt()),
                          static_cast<int>(a[3].asInt()), static_cast<int>(a[4].asInt()),
                          static_cast<int>(a[5].asInt()));
      EXPECT_TRUE(b.left >= -1 && b.top >= -1 && b.right <= 321 && b.bottom <= 481)
          << label << " channel " << a[0].asInt() << " lies off the stage: " << b.left << "," << b.top << " "
          << b.right << "," << b.bottom;
    }
  }
  // The screens put the buttons where the game's channel assignments expect them.
  const auto has = [&](const char* label, int channel, const std::string& name) {
    // Returns on the first entry with that channel. Channels are unique per frame (checked above),
    // so that entry is the only one. A channel missing from the frame gives false.
    for (const auto& [key, entry] : (*score)[label].dictionary()) {
      if (entry.array()[0].asInt() != channel) continue;
      const game::CastMemberDef& d = table.at(entry.array()[1].asInt());
      return (d.isText ? d.text.textKey : d.bitmap.name) == name;
    }
    return false;
  };
  EXPECT_TRUE(has("Title", 11, "gobowling_btn"));
  EXPECT_TRUE(has("Title", 303, "infobutton_off"));
  EXPECT_TRUE(has("Title", 301, "resume_yes"));
  EXPECT_TRUE(has("ChooseLane", 2, "lanetav_off"));
  EXPECT_TRUE(has("ChoosePlayers", 17, "gobowlarrow_btn"));
  EXPECT_TRUE(has("Options", 14, "toggle_slider"));
  EXPECT_TRUE(has("Options", 21, "MenuSure_Text"));
  EXPECT_TRUE(has("TrophyRoom", 18, "reset_btn"));
  EXPECT_TRUE(has("Tavrelon", 0, "lane_backdrop_tav"));
  EXPECT_TRUE(has("Starlight", 62, "neon01"));
  EXPECT_TRUE(has("StrikesGame", 77, "strikes_scoreboard"));

  // Strikes mode: the game-over card leaves the results sheet, scrolled in
  // (280 points down), in view.
  const auto boxIn = [&](const char* label, int channel, int down) {
    // Same lookup as has, but returns the stage box with down added to the vertical location. A
    // missing channel gives an all-zero box.
    for (const auto& [key, entry] : (*score)[label].dictionary()) {
      const auto& a = entry.array();
      if (a[0].asInt() != channel) continue;
      return boxOf(static_cast<int>(a[1].asInt()), static_cast<int>(a[2].asInt()),
                   static_cast<int>(a[3].asInt()) + down, static_cast<int>(a[4].asInt()), static_cast<int>(a[5].asInt()));
    }
    return Box{0, 0, 0, 0};
  };
  // The sheet is placed as scrolled 280 points down. The card, on channel 296, is taken where the
  // score puts it.
  const Box sheet = boxIn("StrikesGame", 77, 280), card = boxIn("StrikesGame", 296, 0);
  ASSERT_GT(sheet.bottom, sheet.top);
  EXPECT_GE(card.top, sheet.bottom) << "the game-over card covers the results";

  // The star lane's sign stays on the screen (stage x 80 to 400 as the game
  // first shows it) between the menu button and the pin-deck lights, clear
  // of the bowler's panel at the right.
  const Box sign = boxIn("Starlight", 62, 0);
  // With the stage starting at x = 80, these bounds keep the sign 32 to 132 points into what the
  // player sees.
  EXPECT_GE(sign.left, 80 + 32);
  EXPECT_LE(sign.right, 80 + 132);
}

TEST_F(BundleTest, SideAnimationListsFitTheBufferAndParseRecordByRecord) {
  int total = 0;
  for (const char* side : {"L_", "R_"}) {
    for (const char* scene : {"strike", "sixspare", "guttersix", "gutterspare"}) {
      const std::string name = std::string(side) + scene;
      const std::vector<int> v = list(name);
      ASSERT_FALSE(v.empty()) << name;
      total += static_cast<int>(v.size());
      size_t i = 0;
      int records = 0;
      // Hands out values in order and throws when a record needs more values than the list has, so
      // a cut-off record cannot read past the end.
      auto next = [&]() -> int {
        if (i >= v.size()) throw std::runtime_error(name + ": record runs past the end");
        return v[i++];
      };
      try {
        while (i < v.size()) {
          ++records;
          const int sound = next();
          EXPECT_TRUE(sound >= 0 && sound <= 7) << name << " sound " << sound;
          for (int pass = 0; pass < 2; ++pass) {  // unloaded, then queued members
            const int count = next();
            ASSERT_GE(count, 0) << name;
            for (int k = 0; k < count; ++k) {
              // The list holds member numbers counted from 1 onwards of 473. For example, a value
              // of 1 means member 473 and a value of 270 means 742.
              const int member = 473 + next() - 1;
              EXPECT_TRUE(member >= 473 && member <= 742) << name << " member " << member;
            }
          }
          const int sprites = next();
          EXPECT_TRUE(sprites >= 0 && sprites <= 4) << name << ": a side has four channels";
          for (int s = 0; s < sprites; ++s) {
            // A negative value skips the member checks, so the record may leave this sprite
            // without a member number.
            const int n = next();
            if (n >= 0) {
              EXPECT_LE(473 + n, 742) << name;
              // When 473 + n is 737 or more, the member 3 further on must still exist. So n of 264
              // to 266 passes, and 270 fails.
              EXPECT_LE(473 + n + (473 + n >= 737 ? 3 : 0), 742) << name << ": the tav lanes' shift";
            }
            const int depth = next();
            EXPECT_TRUE(depth >= 0 && depth <= 2) << name;
            // The two location values are read and not checked.
            next();
            next();  // locH, locV
            const int flipH = next(), flipV = next(), blend = next();
            EXPECT_TRUE((flipH == 0 || flipH == 1) && (flipV == 0 || flipV == 1)) << name;
            EXPECT_TRUE(blend >= 0 && blend <= 100) << name;
          }
        }
      } catch (const std::exception& e) {
        // Turns the overrun into a failure for this list while letting the other lists still be
        // checked.
        ADD_FAILURE() << e.what();
      }
      EXPECT_GT(records, 30) << name;
    }
  }
  // The sum over all eight lists, as they share one limit.
  EXPECT_LE(total, 80000);
}

TEST_F(BundleTest, TvMoviesExistForBothThemesAndStayWithinTheirPictures) {
  for (const char* movie : {"fieldgoal", "710Pickup", "split", "turkey", "sixpack", "perfect", "300Game", "200Game",
                            "highGame", "highAve", "highSeries"}) {
    for (int theme = 1; theme <= 2; ++theme) {
      const std::string name = "E" + std::to_string(theme) + "_" + movie;
      const std::vector<int> v = list(name);
      ASSERT_FALSE(v.empty()) << name;
      EXPECT_LE(v.size(), 5100u) << name;
      // Pictures are numbered from a different base per theme. An offset in a frame picks member
      // base + offset, with 0 meaning no picture.
      const int base = theme == 1 ? 402 : 353, lastOffset = theme == 1 ? 70 : 49;
      size_t i = 0;
      int frames = 0;
      // Each frame is a cue, a sprite count n, then n groups of six: offset, locH, locV, w, h,
      // blend. For example, n = 2 takes 2 + 12 = 14 values.
      while (i + 2 <= v.size()) {
        ++frames;
        const int cue = v[i], n = v[i + 1];
        EXPECT_TRUE(cue >= 0 && cue <= 28) << name;
        ASSERT_TRUE(n >= 0 && n <= 13) << name;
        // Checked before the inner loop indexes the groups, so a short final frame stops the test
        // instead of reading past the vector.
        ASSERT_LE(i + 2 + 6 * n, v.size()) << name << ": frame runs past the end";
        for (int s = 0; s < n; ++s) {
          const int* f = &v[i + 2 + 6 * s];
          EXPECT_TRUE(f[0] >= 0 && f[0] <= lastOffset) << name << " picture " << base + f[0];
          // The placement checks run on frames 1, 11, 21 and so on, and only for sprites that show
          // a picture.
          if (f[0] > 0 && frames % 10 == 1) {  // the picture shows on the TV's screen (sheet down)
            const Box b = boxOf(base + f[0], f[1], f[2], f[3], f[4]);
            EXPECT_TRUE(b.right > 112 && b.left < 368 && b.bottom > 52 && b.top < 216)
                << name << " frame " << frames << " puts a picture beside the TV";
            EXPECT_TRUE(b.left >= 100 && b.right <= 380 && b.top >= 40 && b.bottom <= 230)
                << name << " frame " << frames << " spills out of the TV";
          }
          EXPECT_GE(f[3], 0) << name;
          EXPECT_GE(f[4], 0) << name;
          EXPECT_TRUE(f[5] >= 0 && f[5] <= 100) << name;
        }
        // Advances exactly one frame. A single leftover value ends the while loop and is caught by
        // the size check after it.
        i += 2 + 6 * n;
      }
      // The frames must use up the list exactly, with no stray trailing value.
      EXPECT_EQ(v.size(), i) << name;
      EXPECT_GE(frames, 30) << name << " is too short to see";
    }
  }
}

TEST_F(BundleTest, SmallListsFitTheirArraysAndRecords) {
  const std::vector<int> neon = list("Neon_sequence");
  ASSERT_EQ(8u, neon.size());
  // The list is four pairs: an index at even positions, limited to 2, and a positive value after
  // it.
  for (int k = 0; k < 8; k += 2) {
    EXPECT_LE(neon[k], 2) << "only neon01..neon03 exist";
    EXPECT_GT(neon[k + 1], 0);
  }
  const std::vector<int> ret = list("Ball_Return_Data");
  EXPECT_LE(ret.size(), 431u);
  // Five values per return position, 86 positions, so at least 430 values. Positions start at
  // index 5k, and the value at 5k itself is not checked.
  ASSERT_GE(ret.size(), 86u * 5) << "the return path has positions 0 to 85";
  for (int k = 0; k < 86; ++k) {
    EXPECT_TRUE(ret[5 * k + 1] > -100 && ret[5 * k + 1] < 580) << k;
    EXPECT_TRUE(ret[5 * k + 2] > 0 && ret[5 * k + 2] < 480) << k;
    EXPECT_GT(ret[5 * k + 3], 0) << k;
    EXPECT_GT(ret[5 * k + 4], 0) << k;
  }
  const std::vector<int> kern = list("TextKern");
  ASSERT_EQ(25u, kern.size());
  for (int w : kern) EXPECT_GE(w, 0);
  // Index d holds the width for digit d - 1, so kern[1] through kern[10] are the digits 0 to 9.
  // The other entries need only be zero or more.
  for (int d = 1; d <= 10; ++d) EXPECT_GT(kern[d], 0) << "digit " << d - 1;
}

// A running total of three digits, spaced by the glyph widths of "TextKern" as
// the sheet spaces them, stays inside its 22-pixel frame with a clear pixel at
// each side, so neighbouring totals never run together.
TEST_F(BundleTest, ThreeDigitTotalsFitTheirFrameBoxes) {
  const std::vector<int> kern = list("TextKern");
  ASSERT_EQ(25u, kern.size());
  for (const char* theme : {"Tav", "Star"}) {
    SCOPED_TRACE(theme);
    // Ink columns of each digit, relative to the glyph's centre.
    int left[10], right[10];
    // For each digit picture, finds the leftmost and rightmost columns with alpha above 96. A
    // glyph with no such pixel is left at left = width and right = -1.
    for (int d = 0; d <= 9; ++d) {
      const auto img = platform::image::load(kDir / (std::string(theme) + "Score_number_" + std::to_string(d) + ".png"));
      ASSERT_TRUE(img.has_value()) << d;
      left[d] = img->width;
      right[d] = -1;
      for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x)
          if (img->pixel(x, y)[3] > 96) {
            left[d] = std::min(left[d], x);
            right[d] = std::max(right[d], x);
          }
      // Shifted so column 0 is the picture's integer centre, matching the centre registration of
      // text glyphs.
      left[d] -= img->width / 2;
      right[d] -= img->width / 2;
    }
    int widest = 0;
    std::string widestTotal;
    for (int total = 100; total <= 300; ++total) {
      const int a = total / 100, b = total / 10 % 10, c = total % 10;
      // The centre-to-centre step between neighbours is half their two kern widths, rounded up.
      // Widths 10 and 12 give (10 + 12 + 1) / 2 = 11.
      const int ab = (kern[a + 1] + kern[b + 1] + 1) / 2, bc = (kern[b + 1] + kern[c + 1] + 1) / 2;
      // Ink width from the first digit's leftmost inked column to the last digit's rightmost one,
      // counted inclusively, so 0 to 16 spans 17 pixels.
      const int span = ab + bc + right[c] - left[a] + 1;
      if (span > widest) {
        widest = span;
        widestTotal = std::to_string(total);
      }
    }
    // widestTotal names the first total reaching the widest span, to point at the digits to
    // adjust.
    EXPECT_LE(widest, 17) << widestTotal;
  }
}

// The title's "BOWLING" reads as one word: the gaps between its letters (in the
// title picture, row band 110-158) are about even, the narrow I included.
TEST_F(BundleTest, TitleLettersAreEvenlySpaced) {
  const auto img = platform::image::load(kDir / "Default.png");
  ASSERT_TRUE(img.has_value());
  // One flag per column, set when any pixel in the row band is letter-coloured, so the letters
  // become runs of inked columns.
  std::vector<bool> ink(img->width, false);
  for (int y = 110; y <= 158; ++y)
    for (int x = 0; x < img->width; ++x) {
      const auto* p = img->pixel(x, y);
      // The unlit letters: a dark cyan well apart from the background.
      if (p[2] > p[0] + 30 && p[1] > p[0] + 20) ink[x] = true;
    }
  std::vector<int> gaps;
  int lastInk = -1;
  for (int x = 0; x < img->width; ++x) {
    if (!ink[x]) continue;
    // Only a gap of at least two blank columns counts between letters. A single blank column
    // inside a letter does not split it. For example, ink at columns 40 and 45 records a gap of 4.
    if (lastInk >= 0 && x - lastInk > 2) gaps.push_back(x - lastInk - 1);
    lastInk = x;
  }
  // Seven letters give six gaps. A different count means letters merged or split, and the spacing
  // check below would be meaningless.
  ASSERT_EQ(gaps.size(), 6u) << "letters found: " << gaps.size() + 1;
  const auto [small, large] = std::minmax_element(gaps.begin(), gaps.end());
  EXPECT_LE(*large - *small, 4) << "gaps from " << *small << " to " << *large;
}

TEST_F(BundleTest, EveryTextKeyHasAString) {
  std::string error;
  const platform::Dictionary strings =
      platform::parseStringsFile(slurp(kDir / "en.lproj" / "Localizable.strings"), &error);
  EXPECT_EQ("", error);
  std::vector<std::string> keys = {"TouchEnter", "Player", "Single", "Credits_Body", "MenuSure_Text",
                                   "TrophyAreYouSure", "GameOver_Text", "GameOver_Loading"};
  // Adds every text member's key to the fixed keys, so each text in the cast must have a string.
  for (const game::CastMemberDef& d : game::castTable())
    if (d.isText) keys.push_back(d.text.textKey);
  for (const std::string& key : keys) EXPECT_TRUE(strings.get(key).isString()) << key;
  platform::Bundle b(kDir);
  // Checks that the lookup through the bundle, not only the file parse, returns the English text.
  EXPECT_EQ("Touch to enter name", b.localizedString("TouchEnter"));
}

TEST_F(BundleTest, PropertyListsCarryTheKeysTheirReadersUse) {
  platform::Bundle b(kDir);
  const platform::Dictionary info = b.infoDictionary();
  EXPECT_EQ("com.tavrelon.bowling3d", b.bundleIdentifier());
  EXPECT_TRUE(info.get("CFBundleVersion").isString());
  EXPECT_TRUE(info.get("CFBundleShortVersionString").isString());
  EXPECT_EQ("UIInterfaceOrientationPortrait", info.get("UIInterfaceOrientation").asString());

  std::string error;
  const auto board = platform::plist::readFile(kDir / "Leaderboard.plist", &error);
  ASSERT_TRUE(board.has_value()) << error;
  // Accepts either a dictionary or an array for each key, as only the key's presence and shape are
  // checked.
  for (const char* key : {"Settings", "Servers", "Modes", "CrossSells", "DefaultBanners"})
    EXPECT_TRUE((*board)[key].isDictionary() || (*board)[key].isArray()) << key;
}

TEST_F(BundleTest, LeaderboardPagesAndStyleSheetsAreThere) {
  platform::Bundle b(kDir);
  for (const char* sheet : {"scores-h", "scores-v", "moregames-h", "moregames-v"}) {
    const auto path = b.pathForResource(sheet, "css");
    ASSERT_TRUE(path.has_value()) << sheet;
    EXPECT_NE(std::string::npos, platform::files::readText(*path).value_or("").find("body")) << sheet;
  }
  const auto page = b.pathForResource("more_games", "html");
  ASSERT_TRUE(page.has_value());
  const std::string html = platform::files::readText(*page).value_or("");
  EXPECT_NE(std::string::npos, html.find("moregames-v.css"));
  // The notice the screen shows without a connection; it says what failed
  // in its place when only the game's server cannot be reached.
  EXPECT_NE(std::string::npos, html.find("<p class=\"offline\">You are offline.</p>")) << html;
}

}  // namespace
