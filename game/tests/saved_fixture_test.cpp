// A saved game of the current format, written by hand item by item, restored
// and saved again. The fixture names the field of every item, and the fields
// are reached here by name, apart from the layout the game saves with, so an
// item the game reads into or writes from the wrong field fails here.

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "game/tests/game_fixture.h"

namespace game_test {
namespace {

// One line of the fixture file: its position in the save array, the kind it must be stored as, its
// value and the game field it belongs to.
struct FixtureItem {
  int index = 0;
  std::string type;   // int, float or text
  platform::Value value;
  std::string field;  // e.g. "ballX", "p_X[3]", "score1.val[5]"
};

// Reads every line that is neither blank nor starts with '#', as index, type word, value and field
// name separated by whitespace, keeping file order. A file that cannot be opened yields no items,
// which the size check in the test then reports.
std::vector<FixtureItem> readFixture(const std::string& path) {
  std::ifstream in(path);
  std::vector<FixtureItem> items;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    FixtureItem item;
    s >> item.index >> item.type;
    std::string value;
    if (item.type == "text") {
      // Skips to the text, reads and drops everything up to the opening quote, then reads up to
      // the closing one, so a text value may hold spaces but no quote: 5 text "Ann Lee"
      // Names300[0] gives the value Ann Lee and the field Names300[0].
      s >> std::ws;
      std::getline(s, value, '"');
      std::getline(s, value, '"');
      item.value = platform::Value(value);
    } else {
      s >> value;
      // Any type word other than int and text is read as a float; a value that is not a number
      // makes stoi or stof throw.
      if (item.type == "int") item.value = platform::Value(std::stoi(value));
      else item.value = platform::Value(std::stof(value));
    }
    // The field name is the next whitespace-free word after the value or after the closing quote.
    s >> item.field;
    items.push_back(item);
  }
  return items;
}

using G = SpriteBaseAppDelegate;
using Reader = std::function<platform::Value(const G&, int)>;

// Each saved field by the name the fixture gives it; `k` is the element or ball.
const std::map<std::string, Reader>& fieldReaders() {
  // Every numeric getter's result goes through double before it becomes a Value, so one reader
  // shape serves int, float and enum fields alike.
  auto num = [](auto get) { return Reader([get](const G& g, int k) { return platform::Value(double(get(g, k))); }); };
  // Text getters hand their string over unchanged, so the name fields compare as strings.
  auto text = [](auto get) { return Reader([get](const G& g, int k) { return platform::Value(get(g, k)); }); };
  // Built once, on the first call, and shared by every later lookup; each key is a field name
  // without its bracketed element number, such as p_X or score1.val.
  static const std::map<std::string, Reader> readers = {
      {"gameSaveSignature", num([](const G& g, int) { return g.gameSaveSignature; })},
      {"_soundVolume", num([](const G& g, int) { return g._soundVolume; })},
      {"_musicVolume", num([](const G& g, int) { return g._musicVolume; })},
      {"musicTrack", num([](const G& g, int) { return g.musicTrack; })},
      {"Names300", text([](const G& g, int k) { return g.Names300[k]; })},
      {"Names710", text([](const G& g, int k) { return g.Names710[k]; })},
      {"NamesTrophy", text([](const G& g, int k) { return g.NamesTrophy[k]; })},
      {"highGameScore", num([](const G& g, int) { return g.highGameScore; })},
      {"highAverageScore", num([](const G& g, int) { return g.highAverageScore; })},
      {"highSeriesScore", num([](const G& g, int) { return g.highSeriesScore; })},
      {"laneType", num([](const G& g, int) { return g.laneType; })},
      {"laneTypeLoaded", num([](const G& g, int) { return g.laneTypeLoaded; })},
      {"gameMode", num([](const G& g, int) { return g.gameMode; })},
      {"ballColor", num([](const G& g, int k) { return g.ballColor[k]; })},
      {"ballWeight", num([](const G& g, int k) { return g.ballWeight[k]; })},
      {"players", num([](const G& g, int) { return g.players; })},
      {"screenName", text([](const G& g, int k) { return g.screenName[k]; })},
      {"nameEntered", num([](const G& g, int k) { return g.nameEntered[k]; })},
      {"optionShowScore", num([](const G& g, int) { return g.optionShowScore; })},
      {"optionShowTV", num([](const G& g, int) { return g.optionShowTV; })},
      {"_frameTimer", num([](const G& g, int) { return g._frameTimer; })},
      {"_waittimer", num([](const G& g, int) { return g._waittimer; })},
      {"restoreState", num([](const G& g, int) { return g.restoreState; })},
      {"_state", num([](const G& g, int) { return g._state; })},
      {"oldState", num([](const G& g, int) { return g.oldState; })},
      {"leaderboardWasInterrupted", num([](const G& g, int) { return g.leaderboardWasInterrupted; })},
      {"useAccelerometer", num([](const G& g, int) { return g.useAccelerometer; })},
      {"playerState", num([](const G& g, int k) { return g.playerState[k]; })},
      {"playerType", num([](const G& g, int k) { return g.playerType[k]; })},
      {"songVol", num([](const G& g, int) { return g.songVol; })},
      {"run3D", num([](const G& g, int) { return g.run3D; })},
      {"saveX", num([](const G& g, int) { return g.saveX; })},
      {"saveZ", num([](const G& g, int) { return g.saveZ; })},
      {"saveSpd", num([](const G& g, int) { return g.saveSpd; })},
      {"saveAng", num([](const G& g, int) { return g.saveAng; })},
      {"last3DpinSetup", num([](const G& g, int k) { return g.last3DpinSetup[k]; })},
      {"strikeCount", num([](const G& g, int) { return g.strikeCount; })},
      {"missesRemaining", num([](const G& g, int) { return g.missesRemaining; })},
      {"turkeyBonus", num([](const G& g, int) { return g.turkeyBonus; })},
      {"sixpackBonus", num([](const G& g, int) { return g.sixpackBonus; })},
      {"strikesTotalScore", num([](const G& g, int) { return g.strikesTotalScore; })},
      {"score1.count", num([](const G& g, int) { return g.score1.count; })},
      {"score1.val", num([](const G& g, int k) { return g.score1.val[k]; })},
      {"score2.count", num([](const G& g, int) { return g.score2.count; })},
      {"score2.val", num([](const G& g, int k) { return g.score2.val[k]; })},
      {"score3.count", num([](const G& g, int) { return g.score3.count; })},
      {"score3.val", num([](const G& g, int k) { return g.score3.val[k]; })},
      {"score4.count", num([](const G& g, int) { return g.score4.count; })},
      {"score4.val", num([](const G& g, int k) { return g.score4.val[k]; })},
      {"marklist", num([](const G& g, int k) { return g.marklist[k]; })},
      {"frm10mark", num([](const G& g, int k) { return g.frm10mark[k]; })},
      {"turkeylist", num([](const G& g, int k) { return g.turkeylist[k]; })},
      {"rollWaitCounter", num([](const G& g, int) { return g.rollWaitCounter; })},
      {"fluorescent", num([](const G& g, int) { return g.fluorescent; })},
      {"bwl_state", num([](const G& g, int) { return g.bwl_state; })},
      {"bwl_oldState", num([](const G& g, int) { return g.bwl_oldState; })},
      {"gameOverStepsDone", num([](const G& g, int) { return g.gameOverStepsDone; })},
      {"PAVolume", num([](const G& g, int) { return g.PAVolume; })},
      {"ballReturnColor", num([](const G& g, int) { return g.ballReturnColor; })},
      {"ballReturnColorList", num([](const G& g, int k) { return g.ballReturnColorList[k]; })},
      {"ballReturnAnimCnt", num([](const G& g, int k) { return g.ballReturnAnimCnt[k]; })},
      {"ballReturn", num([](const G& g, int k) { return g.ballReturn[k]; })},
      {"ballX", num([](const G& g, int) { return g.ballX; })},
      {"ballY", num([](const G& g, int) { return g.ballY; })},
      {"ballZ", num([](const G& g, int) { return g.ballZ; })},
      {"oldBallZ", num([](const G& g, int) { return g.oldBallZ; })},
      {"ballState", num([](const G& g, int k) { return g.ballState[k]; })},
      {"ballspd", num([](const G& g, int) { return g.ballspd; })},
      {"ballangle", num([](const G& g, int) { return g.ballangle; })},
      {"allowPinCollisions", num([](const G& g, int) { return g.allowPinCollisions; })},
      {"rolling", num([](const G& g, int) { return g.rolling; })},
      {"rollcnt", num([](const G& g, int) { return g.rollcnt; })},
      {"falling", num([](const G& g, int) { return g.falling; })},
      {"gutter", num([](const G& g, int) { return g.gutter; })},
      {"drawBack", num([](const G& g, int) { return g.drawBack; })},
      {"crowdWatches", num([](const G& g, int) { return g.crowdWatches; })},
      {"handH", num([](const G& g, int) { return g.handH; })},
      {"oldHandH", num([](const G& g, int) { return g.oldHandH; })},
      {"handV", num([](const G& g, int) { return g.handV; })},
      {"settercnt", num([](const G& g, int) { return g.settercnt; })},
      {"setterball", num([](const G& g, int) { return g.setterball; })},
      {"sweeperHeight", num([](const G& g, int) { return g.sweeperHeight; })},
      {"sweepIn", num([](const G& g, int) { return g.sweepIn; })},
      {"ballenab", num([](const G& g, int) { return g.ballenab; })},
      {"ballcnt", num([](const G& g, int) { return g.ballcnt; })},
      {"selectEnable", num([](const G& g, int) { return g.selectEnable; })},
      {"playernum", num([](const G& g, int) { return g.playernum; })},
      {"gameFrame", num([](const G& g, int) { return g.gameFrame; })},
      {"controlMode", num([](const G& g, int) { return g.controlMode; })},
      {"p_X", num([](const G& g, int k) { return g.p_X[k]; })},
      {"p_Y", num([](const G& g, int k) { return g.p_Y[k]; })},
      {"p_Z", num([](const G& g, int k) { return g.p_Z[k]; })},
      {"p_ang1", num([](const G& g, int k) { return g.p_ang1[k]; })},
      {"p_spd1", num([](const G& g, int k) { return g.p_spd1[k]; })},
      {"p_X2", num([](const G& g, int k) { return g.p_X2[k]; })},
      {"p_Z2", num([](const G& g, int k) { return g.p_Z2[k]; })},
      {"p_ang2", num([](const G& g, int k) { return g.p_ang2[k]; })},
      {"p_spd2", num([](const G& g, int k) { return g.p_spd2[k]; })},
      {"p_tilt", num([](const G& g, int k) { return g.p_tilt[k]; })},
      {"p_dspang", num([](const G& g, int k) { return g.p_dspang[k]; })},
      {"p_standing", num([](const G& g, int k) { return g.p_standing[k]; })},
      {"p_entries", num([](const G& g, int) { return g.p_entries; })},
      {"p_collX1", num([](const G& g, int) { return g.p_collX1; })},
      {"p_collZ1", num([](const G& g, int) { return g.p_collZ1; })},
      {"p_collX2", num([](const G& g, int) { return g.p_collX2; })},
      {"p_collZ2", num([](const G& g, int) { return g.p_collZ2; })},
      {"rX", num([](const G& g, int) { return g.rX; })},
      {"rZ", num([](const G& g, int) { return g.rZ; })},
      {"rB", num([](const G& g, int) { return g.rB; })},
      {"rXtbl", num([](const G& g, int) { return g.rXtbl; })},
      {"rZtbl", num([](const G& g, int) { return g.rZtbl; })},
      {"leftstanding", num([](const G& g, int) { return g.leftstanding; })},
      {"ambientVol", num([](const G& g, int) { return g.ambientVol; })},
      {"curveBase", num([](const G& g, int) { return g.curveBase; })},
      {"curveH", num([](const G& g, int) { return g.curveH; })},
      {"curveAmount", num([](const G& g, int) { return g.curveAmount; })},
      {"scoreseq", num([](const G& g, int) { return g.scoreseq; })},
      {"scrollV", num([](const G& g, int) { return g.scrollV; })},
      {"scoreFade", num([](const G& g, int) { return g.scoreFade; })},
      {"movieFade", num([](const G& g, int) { return g.movieFade; })},
      {"clientState", num([](const G& g, int k) { return g.clientState[k]; })},
      {"baseV", num([](const G& g, int) { return g.baseV; })},
      {"g_chat", num([](const G& g, int) { return g.g_chat; })},
      {"g_chatspr", num([](const G& g, int) { return g.g_chatspr; })},
  };
  return readers;
}

// The field an item names, read from the game; the element or ball number in brackets.
platform::Value fieldOf(const G& g, const std::string& field) {
  // Splits "p_X[3]" into base p_X and k 3, and "score1.val[5]" into score1.val and 5; stoi stops
  // at the closing bracket. A name without brackets keeps k at 0, which the scalar readers ignore.
  std::string base = field;
  int k = 0;
  if (const size_t open = field.find('['); open != std::string::npos) {
    base = field.substr(0, open);
    k = std::stoi(field.substr(open + 1));
  }
  const auto it = fieldReaders().find(base);
  // An unknown name records a non-fatal failure and returns an empty Value, so the comparison loop
  // goes on with the remaining items.
  if (it == fieldReaders().end()) {
    ADD_FAILURE() << "no reader for " << field;
    return {};
  }
  return it->second(g, k);
}

class SavedGameFixture : public GameFixture {
 protected:
  // Each test reads the fixture afresh when its fixture object is built, from the directory
  // GAME_TEST_FIXTURES names.
  std::vector<FixtureItem> items = readFixture(GAME_TEST_FIXTURES "/saved_game_81492.txt");

  // Lays the item values out in file order as one array, the form restoreGame reads from
  // saveGameArray.
  platform::Value stored() const {
    platform::Array a;
    for (const FixtureItem& item : items) a.push_back(item.value);
    return platform::Value(std::move(a));
  }
};

TEST_F(SavedGameFixture, TodaysSaveRestoresEveryItemIntoItsField) {
  ASSERT_EQ(items.size(), 366u);  // 365 items and player 1's 21st ball
  // Each index must equal its position, so stored() puts every value at the index the file gives
  // it.
  for (size_t i = 0; i < items.size(); ++i) ASSERT_EQ(items[i].index, static_cast<int>(i));

  auto r = std::make_unique<SpriteBaseAppDelegate>();
  // Set up as at launch: cold-start variables, the signature the fixture file's name carries, then
  // game variables, and only then the array, so restoreGame reads it as it would a save found on
  // startup.
  r->initColdStartVariables();
  r->gameSaveSignature = 81492;
  r->initGameVariables();
  r->saveGameArray = stored();
  // restoreGame reports a rejected array with "saved game ignored" on stderr, as the damaged-save
  // tests check; capturing it lets a rejection fail here with the message shown.
  testing::internal::CaptureStderr();
  r->restoreGame();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(err.find("saved game ignored"), std::string::npos) << err;

  for (const FixtureItem& item : items) {
    // The flag is no field; the music comes back in silence.
    if (item.field == "(in-progress-flag)" || item.field == "songVol") continue;
    EXPECT_EQ(fieldOf(*r, item.field), item.value) << "item " << item.index << " (" << item.field << ")";
  }
  // Restoring leaves songVol at 0 whatever was saved, pauses the game and keeps the screen it was
  // on in restoreState; ball 21 comes from the item after the first 365.
  EXPECT_EQ(r->songVol, 0.0f);
  EXPECT_EQ(r->score1.count, 21);
  EXPECT_EQ(r->_state, SCREEN_PAUSE);
  EXPECT_EQ(r->restoreState, SCREEN_GAME);

  // Saved again, every item comes back in its place and with its stored type.
  r->songVol = 0.75f;
  r->saveGame(1);
  const platform::Value& again = r->saveGameArray;
  // The re-saved array must have the fixture's count: 366 items.
  ASSERT_EQ(again.count(), items.size());
  for (const FixtureItem& item : items) {
    const platform::Value& v = again[static_cast<size_t>(item.index)];
    EXPECT_EQ(v, item.value) << "item " << item.index << " (" << item.field << ")";
    // Equal values are not enough: an int item must come back as an integer, a text item as a
    // string and any other as a real, so a field saved in the wrong kind fails.
    const bool typeMatches = item.type == "text" ? v.isString() : item.type == "int" ? v.isInteger() : v.isReal();
    EXPECT_TRUE(typeMatches) << "item " << item.index << " (" << item.field << ") is not stored as " << item.type;
  }
}

}  // namespace
}  // namespace game_test
