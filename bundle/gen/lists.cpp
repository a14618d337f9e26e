// The integer lists: the neighbouring lanes' animations, the TV movies, the
// neon loop, the ball-return path and the sheet's glyph widths. They place the
// pictures by the sizes the pictures were drawn at, so they are written after
// the cast's pictures (see cast_art.cpp).
#include "bundle/gen/lists.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bundle/gen/cast_lookup.h"
#include "bundle/gen/layout.h"
#include "bundle/gen/scenes.h"

namespace bundle_gen {
namespace {

using namespace scenes;

// ---- picture sizes and registration points ----

class Pictures {
 public:
  explicit Pictures(std::filesystem::path dir) : dir_(std::move(dir)) {}

  // Reads only the first 24 bytes of name.png, since a PNG stores its width and height as
  // big-endian 32-bit words at offsets 16 and 20, inside the IHDR chunk. Each size is cached after
  // the first read, so later calls never touch the file. A missing or short file throws.
  Size size(const std::string& name) {
    auto it = sizes_.find(name);
    if (it != sizes_.end()) return it->second;
    std::ifstream in(dir_ / (name + ".png"), std::ios::binary);
    unsigned char head[24];
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) throw std::runtime_error("no picture " + name);
    auto be32 = [&](int at) {
      // Joins four bytes with the most significant first, so the bytes 00 00 01 40 give 320.
      return int(std::uint32_t(head[at]) << 24 | std::uint32_t(head[at + 1]) << 16 | std::uint32_t(head[at + 2]) << 8 |
                 head[at + 3]);
    };
    const Size s{be32(16), be32(20)};
    sizes_.emplace(name, s);
    return s;
  }

  // The stage location that puts a picture's top-left corner at (left, top)
  // when it is drawn w x h (0: its own size).
  std::pair<int, int> locFor(const std::string& name, double left, double top, int w = 0, int h = 0) {
    const game::BitmapMemberDef* def = bitmapOf(name);
    if (!def) throw std::runtime_error(name + " is not a picture");
    const Size s = size(name);
    // The registration point comes from the picture's definition. When both coordinates hold the
    // centre marker, half the picture's own size is used instead.
    double rx = def->regX, ry = def->regY;
    if (def->regX == game::kCentreRegistration && def->regY == game::kCentreRegistration) {
      rx = s.w / 2;
      ry = s.h / 2;
    }
    // When the picture is drawn at another size, its registration point scales with it. A point at
    // x 10 on a 40-wide picture drawn 20 wide moves to x 5. Both w and h must be positive for any
    // scaling.
    if (w > 0 && h > 0) {
      rx = rx * w / s.w;
      ry = ry * h / s.h;
    }
    // The stage location is the top-left corner plus the registration offset, rounded to the
    // nearest whole point.
    return {static_cast<int>(std::lround(left + rx)), static_cast<int>(std::lround(top + ry))};
  }

 private:
  std::filesystem::path dir_;
  std::map<std::string, Size> sizes_;
};

// Every line ends with a comma; the file ends with its last comma.
void writeList(const std::filesystem::path& path, const std::vector<std::vector<int>>& lines) {
  std::string text;
  for (const std::vector<int>& line : lines) {
    // Lines are joined by newlines, with none after the last, so {{1,2},{3}} becomes "1,2," then a
    // newline then "3,".
    if (!text.empty()) text += '\n';
    for (int v : line) text += std::to_string(v) + ",";
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // The stream is checked only after writing, so both a failed open and a failed write end here
  // and throw.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// ---- the neighbouring lanes ----

constexpr int kFirstAnimMem = 473;

// One sprite of a neighbouring lane, placed by its top-left corner. finish turns that corner into
// a stage location through locFor. flipH is 0 or 1, and blend is out of 100.
struct SideSprite {
  std::string member;
  int depth;  // 0 behind our lane, 1 over the lane masks, 2 over the masking unit
  double left, top;
  int flipH = 0;
  int blend = 100;
};

// One frame of a side scene: a sound cue (0 for none), the pictures let go on that frame, and at
// most four sprites.
struct SideRecord {
  int sound = 0;
  std::vector<std::string> unload;
  std::vector<SideSprite> sprites;
};

// Builds a neighbouring lane's scene one frame at a time. The current deck picture leads every
// frame, so the helpers change the scene either by swapping deck_ or by adding sprites. Every
// picture named on the way goes into used_, so that finish can release it. finish must come last.
class SideScript {
 public:
  SideScript(Pictures& pics, int side) : pics_(pics), side_(side) {
    // A negative side is the left neighbour. Either side starts and rests on its first strike
    // picture.
    idle_ = side < 0 ? "strike_L_001" : "strike_R_001";
    deck_ = idle_;
  }

  // One frame: the deck picture first, then the extra sprites.
  void frame(std::vector<SideSprite> extra = {}, int sound = 0) {
    SideRecord r;
    r.sound = sound;
    // The deck is always sprite one at depth 0, so a frame has room for at most three extra
    // sprites before the limit throws.
    r.sprites.push_back(SideSprite{deck_, 0, deckLeft(side_), deckTop()});
    for (SideSprite& s : extra) r.sprites.push_back(std::move(s));
    if (r.sprites.size() > 4) throw std::runtime_error("a side frame holds four sprites at most");
    records_.push_back(std::move(r));
  }

  // Rolls a ball in count pictures, each shown for two frames, with the sound on the first frame
  // only. With first 6 and count 14, the names run from prefix0006 to prefix0019, each centred on
  // its rollFrame spot.
  void ball(const char* prefix, int first, int count, double laneX, double z0, double z1, int sound) {
    for (int j = 0; j < count; ++j) {
      const BallSpot b = rollFrame(laneX, z0, z1, j, count);
      const std::string name = number(prefix, first + j, 4);
      use(name);
      for (int rep = 0; rep < 2; ++rep)
        frame({SideSprite{name, 0, b.x - b.canvas / 2.0, b.y - b.canvas / 2.0}}, j == 0 && rep == 0 ? sound : 0);
    }
  }

  // Steps the deck through the numbered pictures, two frames each, with the sound on the very
  // first frame only. The last picture stays as the deck afterwards.
  void deckRun(const char* prefix, const std::vector<int>& numbers, int sound) {
    bool first = true;
    for (int n : numbers) {
      deck_ = number(prefix, n, 3);
      use(deck_);
      for (int rep = 0; rep < 2; ++rep) {
        frame({}, first ? sound : 0);
        first = false;
      }
    }
  }

  void hold(int frames) {
    for (int i = 0; i < frames; ++i) frame();
  }

  // A sign or strip blinking on for `frames` frames.
  void blink(const std::string& a, const std::string& b, double cx, double cy, int frames) {
    use(a);
    if (!b.empty()) use(b);
    for (int i = 0; i < frames; ++i) {
      // The sign switches every four frames. Frames 0-3 show a, frames 4-7 show b, or only the
      // deck when b is empty, and frames 8-11 show a again. Each picture is centred on (cx, cy) at
      // depth 2.
      const bool on = (i / 4) % 2 == 0;
      const std::string& name = (!b.empty() && !on) ? b : a;
      if (b.empty() && !on) {
        frame();
        continue;
      }
      const Size s = pics_.size(name);
      frame({SideSprite{name, 2, cx - s.w / 2.0, cy - s.h / 2.0}});
    }
  }

  // The sweep bar comes down in front of the deck and draws back into the pit.
  void sweep(const std::string& clearedDeck) {
    // Runs in three phases. First the bar drops for 11 frames while h goes from 50 to 0. Then the
    // deck becomes the cleared picture and the bar draws back for 16 frames, its picture stepping
    // from LeftSweep100 to LeftSweep106 as s*6/15 grows. Last it rises for 11 frames.
    const double cx = layout::sideDeckCentreX(side_);
    auto bar = [&](int k, double y, int h) {
      const std::string name = "LeftSweep" + std::to_string(100 + k);
      use(name);
      const int w = sweepWidth(k);
      // side_ > 0 converts to a flipH of 1, so the bar is mirrored for the right neighbour.
      std::vector<SideSprite> s{SideSprite{name, 0, cx - w / 2.0, y - kSweepH / 2.0, side_ > 0}};
      // The reflection is shown only while h is under 40, and its blend is 70 - h. Fully down (h
      // 0) it blends at 70; at h 35 it blends at 35.
      if (h < 40) {
        use("LeftSweepRefl");
        s.push_back(SideSprite{"LeftSweepRefl", 0, cx - kSweepW / 2.0, (h + 164.0 - k * 2) - kSweepH / 2.0, 0,
                               70 - h});
      }
      return s;
    };
    for (int h = 50; h >= 0; h -= 5) frame(bar(0, 122 - h, h));
    deck_ = clearedDeck;
    use(deck_);
    for (int s = 0; s <= 15; ++s) frame(bar(s * 6 / 15, 122 - s, 0));
    for (int h = 0; h <= 50; h += 5) frame(bar(6, 122 - 15 - h, h));
  }

  // The setter comes down with a fresh rack and goes back up.
  void set() {
    use("LeftSetter");
    const double cx = layout::sideDeckCentreX(side_);
    // The setter's top is cnt + 58 minus its height. It drops 4 points a frame, from 0 to 44 over
    // 12 frames. The deck switches back to the resting picture while the setter is down, and the
    // setter then climbs back in another 12 frames.
    auto setter = [&](int cnt) {
      return std::vector<SideSprite>{
          SideSprite{"LeftSetter", 0, cx - kSetterW / 2.0, cnt + 58.0 - kSetterH, side_ > 0}};
    };
    for (int c = 0; c <= 44; c += 4) frame(setter(c));
    deck_ = idle_;
    for (int c = 44; c >= 0; c -= 4) frame(setter(c));
  }

  void returnBall() {  // the left neighbour's ball comes back on our return
    // Adds only a frame with sound 7 and no extra sprite.
    frame({}, 7);
  }

  void greenReturn() {
    // The right neighbour's ball is drawn rolling on the return at depth 1, in 18 pictures of one
    // frame each. Sound 4 plays on the first and sound 5 on the last.
    for (int j = 0; j < 18; ++j) {
      const BallSpot b = rollFrame(neighbourReturnX(), kReturnZ0, kReturnZ1, j, 18);
      const std::string name = number("return_Green", j + 1, 4);
      use(name);
      frame({SideSprite{name, 1, b.x - b.canvas / 2.0, b.y - b.canvas / 2.0}}, j == 0 ? 4 : j == 17 ? 5 : 0);
    }
  }

  // The last frame: the deck at rest, and the pictures of the scene let go.
  std::vector<std::vector<int>> finish() {
    deck_ = idle_;
    frame();
    // The resting deck is kept loaded, since every scene starts and ends on it. Every other
    // picture used is unloaded on the final frame.
    used_.erase(idle_);
    for (const std::string& name : used_) records_.back().unload.push_back(name);
    std::vector<std::vector<int>> lines;
    for (const SideRecord& r : records_) {
      // A line reads: sound, unload count, the unloaded members, 0, sprite count, then seven
      // numbers per sprite. Unload entries are counted from kFirstAnimMem - 1, while sprite
      // entries are counted from kFirstAnimMem.
      std::vector<int> v{r.sound, static_cast<int>(r.unload.size())};
      for (const std::string& name : r.unload) v.push_back(memberOf(name) - kFirstAnimMem + 1);
      v.push_back(0);  // nothing queued: pictures load when first shown
      v.push_back(static_cast<int>(r.sprites.size()));
      for (const SideSprite& s : r.sprites) {
        const auto [h, vv] = pics_.locFor(s.member, s.left, s.top);
        // The seven numbers for each sprite are: member offset, depth, stage h and v, flip, 0 and
        // blend.
        v.insert(v.end(), {memberOf(s.member) - kFirstAnimMem, s.depth, h, vv, s.flipH, 0, s.blend});
      }
      lines.push_back(std::move(v));
    }
    return lines;
  }

  static std::string number(const char* prefix, int n, int width) {
    char buf[64];
    // Zero-pads n to width digits after the prefix: ("spare_L_", 23, 3) gives spare_L_023.
    std::snprintf(buf, sizeof buf, "%s%0*d", prefix, width, n);
    return buf;
  }

 private:
  void use(const std::string& name) { used_.insert(name); }

  Pictures& pics_;
  int side_;
  std::string idle_, deck_;
  std::vector<SideRecord> records_;
  std::set<std::string> used_;
};

// Inclusive at both ends, and empty when a > b.
std::vector<int> range(int a, int b) {
  std::vector<int> v;
  for (int i = a; i <= b; ++i) v.push_back(i);
  return v;
}

// Scene k of a side: 0 strike, 1 six then the spare, 2 gutter then six, 3 gutter then the spare.
std::vector<std::vector<int>> sideScene(Pictures& pics, int side, int scene) {
  // The left neighbour rolls purple balls and its strike run starts at picture 2. The right
  // neighbour rolls green balls and starts its strike run at picture 4. Both share the 1-23 run
  // that knocks six down.
  const bool left = side < 0;
  SideScript s(pics, side);
  const char* ballPrefix = left ? "purple" : "green";
  const int ballFirst = left ? 6 : 10, ballCount = left ? 14 : 15;
  const char* gutterPrefix = left ? "gutterball_purple" : "gutterball_green";
  const int gutterFirst = left ? 6 : 10, gutterCount = left ? 18 : 22;
  const char* strikePrefix = left ? "strike_L_" : "strike_R_";
  const char* sparePrefix = left ? "spare_L_" : "spare_R_";
  std::vector<int> strike = left ? range(2, 30) : range(4, 30);
  const std::vector<int> sixDown = range(1, 23);
  const std::vector<int> spareUp = left ? range(114, 143) : range(113, 143);
  const double laneX = neighbourLaneX(side), gutterX = neighbourGutterX(side);
  const std::string clearedAfterStrike = SideScript::number(strikePrefix, 30, 3);
  const std::string leftStanding = SideScript::number(sparePrefix, 23, 3);
  const std::string clearedAfterSpare = SideScript::number(sparePrefix, 143, 3);
  const double stripX = stripCentreX(side), signX = signCentreX(side);
  // The left neighbour's returning ball only cues a sound. The right neighbour's ball is drawn
  // rolling back.
  auto ballBack = [&] {
    if (left)
      s.returnBall();
    else
      s.greenReturn();
  };
  auto laneBall = [&] { s.ball(ballPrefix, ballFirst, ballCount, laneX, kRollZ0, kRollZ1, 6); };
  // A gutter ball, its lights, and the wait for the second ball down the lane.
  auto gutterThenSecondBall = [&] {
    s.ball(gutterPrefix, gutterFirst, gutterCount, gutterX, kGutterZ0, kGutterZ1, 2);
    s.blink("gutterlights", "", stripX, kStripCentreY, 24);
    ballBack();
    s.hold(40);
    laneBall();
  };
  auto sweepAndSet = [&](const std::string& cleared) {
    s.sweep(cleared);
    s.set();
  };

  // Every scene opens with ten frames of the resting deck.
  s.hold(10);
  switch (scene) {
    case 0:
      laneBall();
      s.deckRun(strikePrefix, strike, 3);
      s.blink("fourScore", "fourScore2", stripX, kStripCentreY, 32);
      ballBack();
      sweepAndSet(clearedAfterStrike);
      break;
    case 1:
      laneBall();
      s.deckRun(sparePrefix, sixDown, 1);
      s.blink("sixdown", "", signX, kSignCentreY, 32);
      ballBack();
      s.hold(40);
      laneBall();
      s.deckRun(sparePrefix, spareUp, 1);
      ballBack();
      sweepAndSet(clearedAfterSpare);
      break;
    case 2:
      gutterThenSecondBall();
      s.deckRun(sparePrefix, sixDown, 1);
      s.blink("sixdown", "", signX, kSignCentreY, 24);
      ballBack();
      // Here the sweep leaves the deck on the picture where pins are still standing, not on a
      // cleared one.
      sweepAndSet(leftStanding);
      break;
    // Scene 3 and any other value take this branch.
    default:
      gutterThenSecondBall();
      s.deckRun(strikePrefix, strike, 3);
      s.blink("fourScore", "fourScore2", stripX, kStripCentreY, 32);
      ballBack();
      sweepAndSet(clearedAfterStrike);
      break;
  }
  return s.finish();
}

// ---- the TV movies ----

struct TvSprite {
  std::string member;
  double cx, cy;   // centre on the stage, with the sheet's space open
  double scale = 1;
  int blend = 100;
  double squeeze = 1;  // extra horizontal scale
};

// Gathers a TV movie, one line per frame. Each line holds a cue and a sprite count, then six
// numbers per sprite: member offset, x and y, drawn width and height, and blend.
class Movie {
 public:
  Movie(Pictures& pics, bool star) : pics_(pics), star_(star) {}

  void frame(const std::vector<TvSprite>& sprites, int cue = 0) {
    if (sprites.size() > 13) throw std::runtime_error("a TV frame holds thirteen sprites at most");
    std::vector<int> v{cue, static_cast<int>(sprites.size())};
    for (const TvSprite& s : sprites) {
      const Size size = pics_.size(s.member);
      // Width uses both scale and squeeze, while height uses scale only. Each is at least 1, so a
      // 100 x 60 picture at scale 0.5 and squeeze 0.12 is drawn 6 x 30.
      const int w = std::max(1, int(std::lround(size.w * s.scale * s.squeeze)));
      const int h = std::max(1, int(std::lround(size.h * s.scale)));
      // The centre becomes a top-left corner by half the drawn size, and locFor then adds the
      // registration point scaled to that size.
      const auto [x, y] = pics_.locFor(s.member, s.cx - w / 2.0, s.cy - h / 2.0, w, h);
      const int offset = memberOf(s.member) - (star_ ? 353 : 402);
      // Offsets outside 1-49 for the star TV, or outside 1-70 for the other, throw.
      if (offset < 1 || offset > (star_ ? 49 : 70)) throw std::runtime_error(s.member + " is not a picture of this TV");
      v.insert(v.end(), {offset, x, y, w, h, s.blend});
    }
    lines_.push_back(std::move(v));
  }
  // Moves the lines out. Each movie is taken once.
  std::vector<std::vector<int>> take() { return std::move(lines_); }

 private:
  Pictures& pics_;
  bool star_;
  std::vector<std::vector<int>> lines_;
};

const double X = kCardX, Y = kCardY;

TvSprite card(const std::string& name, int blend = 100) { return TvSprite{name, X, Y, 1, blend}; }

// A sequence of full pictures, each held for `hold` frames, with cues on chosen pictures.
void cards(Movie& m, const std::vector<std::string>& names, int hold, const std::map<int, int>& cues = {}) {
  for (size_t i = 0; i < names.size(); ++i)
    for (int f = 0; f < hold; ++f) {
      auto it = cues.find(int(i));
      m.frame({card(names[i])}, f == 0 && it != cues.end() ? it->second : 0);
    }
}

std::vector<std::string> numbered(const std::string& prefix, int a, int b) {
  std::vector<std::string> v;
  for (int i = a; i <= b; ++i) v.push_back(prefix + std::to_string(i));
  return v;
}

// Curtains parting over a picture (t 0 closed .. 1 open): each gathers
// towards its side of the screen.
std::vector<TvSprite> curtains(double t) {
  // Each curtain keeps its outer edge on the card's edge and narrows to w times squeeze, never
  // below 12 percent. At t 0.5, a 100-wide curtain shows 50 points, centred 25 points in from its
  // edge.
  const double w = movieSize("Tav_curtain_left").w;
  const double squeeze = std::max(0.12, 1 - t);
  const double shown = w * squeeze;
  return {TvSprite{"Tav_curtain_left", X - kCardW / 2.0 + shown / 2, Y, 1, 100, squeeze},
          TvSprite{"Tav_curtains_right", X + kCardW / 2.0 - shown / 2, Y, 1, 100, squeeze}};
}

std::vector<std::vector<int>> tavMovie(Pictures& pics, const std::string& name) {
  Movie m(pics, false);
  if (name == "turkey") {
    for (int f = 0; f < 96; ++f) {
      // The turkey walks 1.64 points a frame, from X - 78 to about X + 78 over 96 frames. Its
      // pictures cycle through 1-11, three frames each.
      const double x = X - 78 + f * 1.64;
      const int step = (f / 3) % 11 + 1;
      m.frame({card("Tav_turkey_screen"), TvSprite{"Tav_Turkey_shadow", x, Y + 58},
               TvSprite{"Tav_Turkey_" + std::to_string(step), x, Y + 20}},
              f == 0 ? 4 : f == 48 ? 9 : 0);
    }
  } else if (name == "sixpack") {
    for (int f = 0; f < 100; ++f) {
      // The text grows 0.04 a frame from 0.2 and reaches full size at frame 20. The beer holds its
      // fifth picture from frame 48.
      const double zoom = std::min(1.0, 0.2 + f * 0.04);
      std::vector<TvSprite> s{card("Tav_6_pack_background"),
                              TvSprite{"Tav_6_pack_frame_" + std::to_string((f / 5) % 4 + 1), X - 40, Y + 22},
                              TvSprite{"Tav_beer_frame_" + std::to_string(std::min(5, f / 12 + 1)), X + 80, Y + 20},
                              TvSprite{"Tav_6_pack_text", X, Y - 50, zoom}};
      m.frame(s, f == 0 ? 2 : f == 20 ? 17 : f == 60 ? 13 : f == 75 ? 14 : 0);
    }
  } else if (name == "perfect") {
    for (int f = 0; f < 110; ++f) {
      std::vector<TvSprite> s{card("Tav_perfect_game_frame_" + std::to_string((f / 6) % 2 + 1))};
      // The curtains open between frames 20 and 60.
      for (const TvSprite& c : curtains(std::min(1.0, std::max(0.0, (f - 20) / 40.0)))) s.push_back(c);
      m.frame(s, f == 0 ? 6 : f == 30 ? 25 : 0);
    }
  } else if (name == "300Game") {
    for (int f = 0; f < 100; ++f) {
      // Steps through pictures 1-10 every six frames and holds 10 from frame 54.
      const int k = std::min(10, f / 6 + 1);
      m.frame({card("Tav_300_background"), TvSprite{"Tav_300_frame_" + std::to_string(k), X, Y + 10}},
              f == 0 ? 22 : f == 60 ? 23 : 0);
    }
  } else if (name == "200Game") {
    std::vector<std::string> frames;
    for (int r = 0; r < 4; ++r)
      for (const std::string& n : numbered("Tav_200_game_frame_", 1, 5)) frames.push_back(n);
    cards(m, frames, 4, {{0, 2}, {5, 7}});
  } else if (name == "highGame" || name == "highAve" || name == "highSeries") {
    const std::string text = name == "highGame"  ? "Tav_high_game_screen"
                             : name == "highAve" ? "Tav_high_average_screen"
                                                 : "Tav_high_series_screen";
    for (int f = 0; f < 110; ++f) {
      std::vector<TvSprite> s{card("Tav_high_background")};
      // The text appears at frame 40 at scale 0.3 and reaches full size at frame 54. The curtains
      // open over frames 10-40.
      if (f >= 40) s.push_back(TvSprite{text, X, Y + 10, std::min(1.0, 0.3 + (f - 40) * 0.05)});
      for (const TvSprite& c : curtains(std::min(1.0, std::max(0.0, (f - 10) / 30.0)))) s.push_back(c);
      m.frame(s, f == 0 ? 6 : f == 40 ? 25 : 0);
    }
  } else if (name == "split") {
    cards(m, numbered("Tav_split_pickup_frame_", 1, 9), 7, {{0, 19}, {4, 8}, {6, 12}});
    // The last picture stays on for 30 more frames after its own 7.
    cards(m, {"Tav_split_pickup_frame_9"}, 30);
  } else if (name == "fieldgoal") {
    cards(m, numbered("Tav_field_goal_frame_", 1, 5), 8, {{0, 11}, {4, 10}});
    cards(m, {"Tav_field_goal_frame_5"}, 40, {{0, 5}});
  } else if (name == "710Pickup") {
    cards(m, numbered("Tav_7_10_pickup_frame_", 1, 8), 7, {{0, 24}, {3, 8}, {5, 5}});
    cards(m, {"Tav_7_10_pickup_frame_8"}, 40);
  } else {
    throw std::runtime_error("no movie " + name);
  }
  return m.take();
}

std::vector<std::vector<int>> starMovie(Pictures& pics, const std::string& name) {
  Movie m(pics, true);
  // Repeats names for the given rounds before cueing, so cue keys index the repeated list. For the
  // turkey, key 6 is the first picture of the fourth round, at frame 36.
  auto loop = [&](const std::vector<std::string>& names, int hold, int rounds, const std::map<int, int>& cues) {
    std::vector<std::string> all;
    for (int r = 0; r < rounds; ++r)
      for (const std::string& n : names) all.push_back(n);
    cards(m, all, hold, cues);
  };
  if (name == "turkey") {
    loop({"Star_Turkey_1", "Star_Turkey_2"}, 6, 8, {{0, 4}, {6, 9}});
  } else if (name == "sixpack") {
    for (int f = 0; f < 100; ++f) {
      const int k = std::min(7, f / 8 + 1);
      std::vector<TvSprite> s{card("Star_Six_pack_" + std::to_string(k))};
      if (f >= 56) s.push_back(TvSprite{"Star_Beer_" + std::to_string(std::min(4, (f - 56) / 8 + 1)), X + 96, Y - 34, 0.7});
      // Cue 21 marks each new picture from frame 8 to frame 40. At frames 48 and 56, k is already
      // 7, so frame 48 gets no cue and frame 56 gets 17.
      m.frame(s, f == 0 ? 2 : f % 8 == 0 && k < 7 ? 21 : f == 56 ? 17 : f == 80 ? 15 : 0);
    }
  } else if (name == "perfect") {
    loop({"Star_PG_1", "Star_PG_2"}, 6, 9, {{0, 25}});
  } else if (name == "300Game") {
    // Cue 23 falls on the thirteenth picture, and the last two pictures then alternate for three
    // more rounds.
    loop(numbered("Star_300_", 1, 13), 6, 1, {{0, 22}, {12, 23}});
    loop({"Star_300_12", "Star_300_13"}, 6, 3, {});
  } else if (name == "200Game") {
    loop(numbered("Star_200_", 1, 4), 5, 5, {{0, 22}, {4, 7}});
  } else if (name == "highGame" || name == "highAve" || name == "highSeries") {
    const std::string text = name == "highGame" ? "Star_high_game" : name == "highAve" ? "Star_high_average" : "Star_high_series";
    for (int f = 0; f < 100; ++f) {
      const int k = (f / 5) % 5 + 1;
      std::vector<TvSprite> s{card("Star_high_" + std::to_string(k))};
      // The background pictures cycle every five frames. The text enters at frame 30 at scale 0.3
      // and reaches full size by frame 44.
      if (f >= 30) s.push_back(TvSprite{text, X, Y + 10, std::min(1.0, 0.3 + (f - 30) * 0.05)});
      m.frame(s, f == 0 ? 6 : f == 30 ? 25 : 0);
    }
  } else if (name == "split") {
    loop(numbered("Star_split_pickup_", 1, 3), 10, 1, {{0, 19}, {1, 8}, {2, 12}});
    loop({"Star_split_pickup_3"}, 40, 1, {});
  } else if (name == "fieldgoal") {
    loop(numbered("Star_field_goal_", 1, 4), 9, 1, {{0, 11}, {3, 10}});
    loop({"Star_field_goal_4"}, 40, 1, {{0, 5}});
  } else if (name == "710Pickup") {
    loop({"Star_7_10_1"}, 20, 1, {{0, 24}});
    loop({"Star_7_10_2"}, 50, 1, {{0, 5}});
  } else {
    throw std::runtime_error("no movie " + name);
  }
  return m.take();
}

}  // namespace

const char* const kMovieNames[kMovieCount] = {"fieldgoal", "710Pickup", "split",   "turkey",  "sixpack", "perfect",
                                              "300Game",   "200Game",   "highGame", "highAve", "highSeries"};

void writeLists(const std::filesystem::path& dir) {
  // One Pictures cache serves every list, so each PNG header is read once.
  Pictures pics(dir);
  const char* sides[2] = {"L_", "R_"};
  const char* scenesNames[4] = {"strike", "sixspare", "guttersix", "gutterspare"};
  for (int side = 0; side < 2; ++side)
    for (int k = 0; k < 4; ++k)
      writeList(dir / (std::string(sides[side]) + scenesNames[k] + ".txt"), sideScene(pics, side ? 1 : -1, k));

  for (const char* name : kMovieNames) {
    // Each movie name produces two lists: E1_ from tavMovie and E2_ from starMovie.
    writeList(dir / (std::string("E1_") + name + ".txt"), tavMovie(pics, name));
    writeList(dir / (std::string("E2_") + name + ".txt"), starMovie(pics, name));
  }

  // The star lanes' sign: (picture, frames held) four times; -1 is dark.
  writeList(dir / "Neon_sequence.txt", {{0, 30}, {1, 10}, {2, 70}, {-1, 8}});

  std::vector<std::vector<int>> ret;
  for (int k = 0; k < layout::kReturnPoints; ++k) {
    const layout::ReturnPoint p = layout::returnPoint(k);
    // One line per return point: a leading 0, then its x, y, width and height.
    ret.push_back({0, p.x, p.y, p.w, p.h});
  }
  writeList(dir / "Ball_Return_Data.txt", ret);

  // Glyph widths for codes -1 .. 23: none, ten digits, spare, strike, miss,
  // period, the split circles.
  std::vector<int> kern{0};
  // Entry 0 is code -1, so code c's width is kern[c + 1]. Digit 1 is 5 wide and the other digits
  // are 6. Spare and strike are 9, miss is 7 and period is 4. That makes 15 entries, and ten split
  // circles of 10 fill it to 25.
  for (int d = 0; d <= 9; ++d) kern.push_back(d == 1 ? 5 : 6);
  kern.insert(kern.end(), {9, 9, 7, 4});
  while (kern.size() < 25) kern.push_back(10);
  // The widths are written as a single line.
  writeList(dir / "TextKern.txt", {kern});
}

}  // namespace bundle_gen
