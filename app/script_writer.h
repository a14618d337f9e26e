#pragma once
// Writes the timed input scripts the program runs on (its demo, the tests):
// taps on the menus and flicks up the lane. Points are screen points of the
// portrait 320 x 480 screen; frames count ticks of the 30 Hz clock from launch.

#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace scripted {

// The menu buttons where the title, lane and set-up screens place them.
struct MenuPoint {
  int x, y;
};
inline constexpr MenuPoint kGoBowling{160, 250};     // title: a classic game
inline constexpr MenuPoint kPlayStrikes{160, 300};   // title: strikes in a row
inline constexpr MenuPoint kPlayersAndBalls{160, 418};  // lane chooser: on to the set-up
inline constexpr MenuPoint kBowl{248, 442};          // set-up: start the game
inline constexpr MenuPoint kStrikesNameBox{160, 149};  // strikes set-up: the one name box
inline constexpr MenuPoint kScoreboardPlayAgain{41, 24};  // scoreboard: back to the title
// The name box of bowler `i` (0-3) on the classic set-up screen.
inline MenuPoint nameBox(int i) { return MenuPoint{160, 139 + 35 * i}; }

// Where a flick starts across the lane and how far it leans, varied from ball
// to ball so that strikes, spares, open frames and gutter balls all come up.
struct Aim {
  int x;
  int lean;
};
inline constexpr Aim kAims[] = {{160, 0}, {150, 4}, {175, -3}, {160, 6}, {120, 0}, {200, -6}, {165, 2},
                                {40, 0},  {155, -2}, {185, 5}, {160, 0}, {140, 8}, {300, 0}, {170, -8}};

class ScriptWriter {
 public:
  void tap(long frame, MenuPoint p) {
    line(frame, "down " + xy(p.x, p.y));
    line(frame + 1, "up " + xy(p.x, p.y));
  }
  void type(long frame, const std::string& text) { line(frame, "type " + text); }
  void key(long frame, const std::string& name) { line(frame, "key " + name); }
  void save(long frame, const std::string& file) { line(frame, "save " + file); }
  void quit(long frame) { line(frame, "quit"); }
  // The frames wait there until the program's condition holds (see app/main.cpp).
  void awaitApp(long frame, const std::string& condition) { line(frame, "await app " + condition); }

  // The finger rests on the lane for ten frames (the hands follow it), then
  // flicks up the screen: a throw whenever the bowler may aim, a touch that
  // puts the score sheet away when it is down, nothing at other times.
  // Takes 14 frames.
  void flick(long frame, const Aim& a) {
    line(frame, "down " + xy(a.x, 400));
    for (int i = 1; i <= 10; ++i) line(frame + i, "move " + xy(a.x, 400));
    line(frame + 11, "move " + xy(a.x + a.lean / 3, 360));
    line(frame + 12, "move " + xy(a.x + 2 * a.lean / 3, 310));
    line(frame + 13, "up " + xy(a.x + a.lean, 250));
  }

  // Flicks every `period` frames from `from` until `to`, through the aims in turn.
  void flicks(long from, long to, long period) {
    int k = 0;
    for (long f = from; f + 14 <= to; f += period) flick(f, kAims[k++ % std::size(kAims)]);
  }

  // Title, lane chooser, set-up with the given names (none: the game names
  // its one bowler), the classic game begins. Returns the next free frame.
  long classicGame(long frame, const std::vector<std::string>& names) {
    tap(frame, kGoBowling);
    tap(frame + 15, kPlayersAndBalls);
    frame += 30;
    for (size_t i = 0; i < names.size(); ++i) {
      tap(frame, nameBox(static_cast<int>(i)));
      type(frame + 4, names[i]);
      key(frame + 5, "return");
      frame += 10;
    }
    tap(frame, kBowl);
    return frame + 10;
  }

  // Title, straight to the ball set-up of strikes in a row, the bowler's
  // name, the game begins.
  long strikesGame(long frame, const std::string& name) {
    tap(frame, kPlayStrikes);
    tap(frame + 15, kStrikesNameBox);
    type(frame + 19, name);
    key(frame + 20, "return");
    tap(frame + 25, kBowl);
    return frame + 35;
  }

  std::string text() const {
    std::string out = "# Written by the end-to-end tests.\n";
    for (const auto& [frame, lines] : lines_) {
      for (const std::string& l : lines) out += std::to_string(frame) + " " + l + "\n";
    }
    return out;
  }

 private:
  static std::string xy(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }
  void line(long frame, const std::string& text) { lines_[frame].push_back(text); }

  std::map<long, std::vector<std::string>> lines_;
};

}  // namespace scripted
