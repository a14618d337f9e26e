// The application, audio and object-handle page objects: the statements they
// answer, the files they play, and the handle rules.
#include <gtest/gtest.h>

#include <fstream>

#include "ads/lumen/bridge/LMApplicationCommandHandler.h"
#include "ads/lumen/bridge/LMCallbackTemplate.h"
#include "ads/lumen/bridge/LMCocoaCommandHandler.h"
#include "ads/lumen/bridge/LMJavascriptBridge.h"
#include "ads/lumen/controller/LMController.h"
#include "ads/lumen/views/LMAdViewHost.h"
#include "ads/lumen/views/LMAudioCommandHandler.h"
#include "ads/lumen/views/LMAudioEngine.h"
#include "platform/audio/sound_file.h"
#include "platform/foundation/bundle.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"
#include "platform/web/web_view.h"

namespace lumen_bridges_test {

// Answers adRootDir with the folder it was built with, so a test can point the shared host at a
// sandbox; after initialising with slot banner and 42, the tests expect sounds under that root
// plus banner/42.
class RootHost : public LMAdViewHost {
 public:
  explicit RootHost(std::filesystem::path root) : root_(std::move(root)) {}
  std::filesystem::path adRootDir() override { return root_; }

 private:
  std::filesystem::path root_;
};

// Each template here is filled with the answer to whether UIDevice responds to currentDevice,
// which is the number 1, so only a template with no placeholder or a single int placeholder is
// sent; an empty expected statement means the handler refused the template and produced nothing.
TEST(BridgeTemplates, AnswersFillOnlyTheirOwnPlaceholderAndTextIsEscaped) {
  LMCocoaCommandHandler cocoa;
  struct Case {
    const char* tmpl;
    const char* statement;  // "": refused, nothing sent
  };
  // The respond test answers a number: only an int placeholder takes it.
  const Case cases[] = {
      {"r(%d)", "r(1)"},
      {"p(100%%, %d)", "p(100%, 1)"},
      {"r()", "r()"},
      {"n(%d, %d)", ""},  // more placeholders than answers
      {"r(%s)", ""},      // a text placeholder for a number
      {"h(%n)", ""},      // no format is ever run
      {"h(%x)", ""},
      {"h(%5d)", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.statement, cocoa.bridge_classDoesRespondToSelectorNamedWithCallback("UIDevice", "currentDevice", c.tmpl))
        << c.tmpl;
  // Double and single quotes, backslashes and newlines are escaped, and the slash in "</" gets a
  // backslash too, so text placed inside a page script cannot end the script element.
  EXPECT_EQ("a\\\"b\\'c\\\\d\\n<\\/script>", lmbridge::escapeForScript("a\"b'c\\d\n</script>"));
}

TEST(BridgeApp, InformationValuesAreQuoted) {
  platform::testutil::Sandbox sandbox;
  // The version written here holds a double quote, so the answer below shows that quote escaped
  // inside the quoted text.
  std::ofstream(sandbox.bundleDir() / "Info.plist")
      << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
         R"(<key>CFBundleVersion</key><string>1.0"7</string></dict></plist>)";
  LMApplicationCommandHandler app;
  EXPECT_EQ("BridgeApp", app.name());
  EXPECT_EQ("v(\"1.0\\\"7\")", app.bridge_infoDictionaryValueForKeyWithCallback("CFBundleVersion", "v(%s)"));
  // A key the dictionary lacks is not refused: the text (null) is sent, quoted like any other
  // value.
  EXPECT_EQ("v(\"(null)\")", app.bridge_infoDictionaryValueForKeyWithCallback("NoSuchKey", "v(%s)"));
}

TEST(BridgeCocoa, DeviceByHandleAndTheHandleRules) {
  LMCocoaCommandHandler cocoa;
  // Handles are the text obj@ and a running number; a fresh handler hands out obj@1 first, and
  // later numbers follow in the order objects are stored.
  const std::string call = cocoa.bridge_performSelectorOnClassWithCallback("currentDevice", "UIDevice", "h(%s)");
  EXPECT_EQ("h(\"obj@1\")", call);  // numbered, no address
  EXPECT_TRUE(LMCocoaCommandHandler::isObjectHandle("obj@1"));
  EXPECT_FALSE(LMCocoaCommandHandler::isObjectHandle(std::nullopt));
  EXPECT_EQ(0u, cocoa.bridge_valueForObjectWithCallback("obj@1", "d('%s')").find("d('<UIDevice: "));
  EXPECT_EQ("r(1)", cocoa.bridge_objectDoesRespondToSelectorNamedWithCallback("obj@1", "systemVersion", "r(%d)"));
  EXPECT_EQ("r(0)", cocoa.bridge_objectDoesRespondToSelectorNamedWithCallback("obj@1", "uniqueIdentifier", "r(%d)"));
  EXPECT_EQ("r(1)", cocoa.bridge_classDoesRespondToSelectorNamedWithCallback("UIDevice", "currentDevice", "r(%d)"));
  // Classes that are not registered cannot be reached.
  EXPECT_EQ("r(0)", cocoa.bridge_classDoesRespondToSelectorNamedWithCallback("NSFileManager", "defaultManager", "r(%d)"));
  // Even a refused call yields a handle: the refusal is itself stored as an object, here obj@2,
  // whose description names the reason.
  EXPECT_EQ("h(\"obj@2\")", cocoa.bridge_performSelectorOnClassWithCallback("defaultManager", "NSFileManager", "h(%s)"));
  EXPECT_EQ("DoesNotRespondToSelector", cocoa.bridgedObjectForKey("obj@2")->description());
  // An unregistered class has no selector list, so the bare word null fills the placeholder, while
  // a registered one gets a JSON array.
  EXPECT_EQ("s(null)", cocoa.bridge_selectorsForClassWithCallback("NSFileManager", "s(%s)"));
  EXPECT_EQ("s([\"model\",\"systemName\",\"systemVersion\"])", cocoa.bridge_selectorsForClassWithCallback("UIDevice", "s(%s)"));

  // Calls on objects, with text and handle arguments.
  cocoa.bridge_performSelectorOnObjectWithCallback("model", "obj@1", "h(%s)");
  // obj@2 is already taken by the refusal above, so the model text lands under obj@3.
  const std::string model = cocoa.bridgedObjectForKey("obj@3")->description();
  // Both handle arguments resolve to the stored model text, so the appended result, stored as
  // obj@4, is that text twice.
  EXPECT_EQ("h(\"obj@4\")", cocoa.bridge_performSelectorOnObjectWithObjectWithCallback("stringByAppendingString:",
                                                                                         "obj@3", "obj@3", "h(%s)"));
  EXPECT_EQ(model + model, cocoa.bridgedObjectForKey("obj@4")->description());
  // Three arguments are too many for length, so the refusal TooManyArguments is stored as the next
  // object, obj@5.
  cocoa.performSelectorOnObjectWithObjectsWithCallback("length", nullptr, cocoa.bridgedObjectForKey("obj@4"),
                                                       {"a", "b", "c"}, "h(%s)");
  EXPECT_EQ("TooManyArguments", cocoa.bridgedObjectForKey("obj@5")->description());

  // Retained once and released twice: gone; a further release does nothing.
  cocoa.bridge_retainObject("obj@1");
  // The stored object starts at a count of 1, so one retain makes it 2 and two releases remove the
  // handle.
  EXPECT_EQ(2u, cocoa.retainCountForKey("obj@1").value_or(0));
  cocoa.bridge_releaseObject("obj@1");
  cocoa.bridge_releaseObject("obj@1");
  EXPECT_FALSE(cocoa.retainCountForKey("obj@1"));
  cocoa.bridge_releaseObject("obj@1");
  // Numbers are not reused: after obj@1 is gone, calling through it is refused, and that refusal
  // is stored as obj@6.
  EXPECT_EQ("h(\"obj@6\")", cocoa.bridge_performSelectorOnObjectWithCallback("model", "obj@1", "h(%s)"));
  EXPECT_EQ("DoesNotRespondToSelector", cocoa.bridgedObjectForKey("obj@6")->description());
  // The same object again keeps its handle.
  EXPECT_EQ("obj@6", cocoa.addBridgedObject(cocoa.bridgedObjectForKey("obj@6")));
  cocoa.removeAllBridgedObjects();
  EXPECT_EQ(0u, cocoa.bridgedObjectCount());
}

TEST(BridgeCocoa, APageHoldsBoundedHandlesAndTexts) {
  LMCocoaCommandHandler cocoa;
  // Fills all kMaxHandles slots, obj@1 through obj@cap; the next call answers the text
  // TooManyHandles in place of a handle, and the count stays at cap.
  const size_t cap = LMCocoaCommandHandler::kMaxHandles;
  // Each call's answer is a new object, held under a new handle, up to the bound.
  for (size_t i = 0; i < cap; ++i)
    ASSERT_EQ("h(\"obj@" + std::to_string(i + 1) + "\")",
              cocoa.bridge_performSelectorOnClassWithCallback("nothing", "UIDevice", "h(%s)"));
  EXPECT_EQ("h(\"TooManyHandles\")", cocoa.bridge_performSelectorOnClassWithCallback("nothing", "UIDevice", "h(%s)"));
  EXPECT_EQ(cap, cocoa.bridgedObjectCount());
  // A released handle makes room.
  cocoa.bridge_releaseObject("obj@2");
  // Releasing obj@2 frees a slot, but the counter keeps rising, so the new handle is obj@(cap+1),
  // not obj@2.
  EXPECT_EQ("h(\"obj@" + std::to_string(cap + 1) + "\")",
            cocoa.bridge_performSelectorOnClassWithCallback("nothing", "UIDevice", "h(%s)"));
  cocoa.removeAllBridgedObjects();

  // A text that doubles with each call stops at its bound.
  cocoa.bridge_performSelectorOnClassWithCallback("currentDevice", "UIDevice", "h(%s)");
  // removeAllBridgedObjects does not reset the counter, so the device above became obj@(cap+2);
  // the %s template returns the model handle quoted, and substr strips those quotes.
  std::string handle = cocoa.bridge_performSelectorOnObjectWithCallback("model", "obj@" + std::to_string(cap + 2), "%s");
  std::string answer;
  // Each pass appends the text to itself, doubling its length, until the handler answers
  // TextTooLong; the last handle kept still names text within kMaxTextBytes.
  for (int i = 0; i < 32; ++i) {
    answer = cocoa.bridge_performSelectorOnObjectWithObjectWithCallback("stringByAppendingString:", handle.substr(1, handle.size() - 2),
                                                                        handle.substr(1, handle.size() - 2), "%s");
    if (answer == "\"TextTooLong\"") break;
    handle = answer;
  }
  EXPECT_EQ("\"TextTooLong\"", answer);
  EXPECT_LE(cocoa.bridgedObjectForKey(handle.substr(1, handle.size() - 2))->description().size(),
            LMCocoaCommandHandler::kMaxTextBytes);
}

TEST(BridgeAudio, SoundsComeFromTheAdsOwnFolder) {
  platform::testutil::Sandbox sandbox;
  RootHost host(sandbox.root() / "Content");
  LMAdViewHost::setSharedForTesting(&host);
  const auto folder = sandbox.root() / "Content" / "banner" / "42";
  std::filesystem::create_directories(folder);
  // 2205 samples at 22050 Hz mono is a tenth of a second of sound.
  ASSERT_TRUE(platform::audio::writeSoundFile(folder / "pop.wav", 22050, 1, std::vector<int16_t>(2205, 1000)));

  LMAudioCommandHandler audio;
  EXPECT_EQ("BridgeAudio", audio.name());
  // Before initialisation there is no resource folder, so no name resolves to a path.
  EXPECT_FALSE(audio.pathForFileName("pop.wav"));  // not initialised
  audio.bridge_initializeWithSlotNameDlTime("banner", "42");
  ASSERT_NE(nullptr, LMAudioEngine::sharedAudioEngine());
  EXPECT_EQ(folder, audio.resourcePath().value_or(""));
  audio.bridge_playSoundEffectNamed("pop.wav");
  // Loading is asynchronous; the player only exists once loadingCount has fallen to zero.
  ASSERT_TRUE(platform::testutil::waitUntil([] { return LMAudioEngine::sharedAudioEngine()->loadingCount() == 0; }));
  auto* player = LMAudioEngine::sharedAudioEngine()->playerNamed((folder / "pop.wav").string());
  ASSERT_NE(nullptr, player);
  EXPECT_EQ(-1, player->numberOfLoops());
  // Loop count and volume arrive as text and are parsed, so "2" and "0.5" set the same player to 2
  // loops at volume 0.5.
  audio.bridge_playSoundEffectNamedLoopCountVolume("pop.wav", "2", "0.5");
  EXPECT_EQ(2, player->numberOfLoops());
  EXPECT_FLOAT_EQ(0.5f, player->volume());

  // Names cannot leave the ad's folder.
  for (const char* bad : {"../../../etc/passwd", "/etc/passwd", "a/../../x.wav", ""})
    EXPECT_FALSE(audio.pathForFileName(bad)) << bad;
  const size_t cached = LMAudioEngine::sharedAudioEngine()->cachedCount();
  // A refused name is not loaded, so the engine's cache count is unchanged.
  audio.bridge_preloadAudioNamed("/etc/passwd");
  EXPECT_EQ(cached, LMAudioEngine::sharedAudioEngine()->cachedCount());
  // Neither can the slot name.
  audio.bridge_initializeWithSlotNameDlTime("../x", "1");
  // A slot name with .. is refused and the earlier folder stays.
  EXPECT_EQ(folder, audio.resourcePath().value_or(""));

  audio.bridge_stopSoundEffects();
  EXPECT_EQ(0u, LMAudioEngine::sharedAudioEngine()->currentSoundEffectCount());
  LMAudioEngine::teardown();
  audio.bridge_playSoundEffectNamed("pop.wav");  // no engine: nothing
  LMAdViewHost::setSharedForTesting(nullptr);
}

TEST(BridgeAudio, APageHasBoundedSoundsDecoded) {
  platform::testutil::Sandbox sandbox;
  RootHost host(sandbox.root() / "Content");
  LMAdViewHost::setSharedForTesting(&host);
  const auto folder = sandbox.root() / "Content" / "banner" / "42";
  std::filesystem::create_directories(folder);
  LMAudioCommandHandler audio;
  audio.bridge_initializeWithSlotNameDlTime("banner", "42");
  LMAudioEngine& engine = *LMAudioEngine::sharedAudioEngine();
  const size_t cap = LMAudioCommandHandler::kMaxSoundLoads;
  const auto name = [](size_t i) { return "s" + std::to_string(i) + ".wav"; };
  ASSERT_TRUE(platform::audio::writeSoundFile(folder / name(0), 22050, 1, std::vector<int16_t>(64, 100)));
  // Hard links give cap+4 distinct names for one file, so only the count of names, not decoding
  // cost, varies.
  for (size_t i = 1; i < cap + 4; ++i) std::filesystem::create_hard_link(folder / name(0), folder / name(i));
  // Each new sound is one more; one asked for again while it is in is not.
  testing::internal::CaptureStderr();
  for (size_t i = 0; i < cap + 4; ++i) {
    audio.bridge_preloadAudioNamed(name(i));
    // Waiting for the load lets the second request find the sound already in, which must not count
    // again.
    ASSERT_TRUE(platform::testutil::waitUntil([&] { return engine.loadingCount() == 0; }));
    audio.bridge_preloadAudioNamed(name(i));
  }
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("kMaxPageSoundLoads"));
  // Loads stop at kMaxSoundLoads: s0 to s(cap-1) are in, s(cap) is refused and the refusal is
  // logged.
  EXPECT_EQ(cap, audio.soundLoads());
  EXPECT_TRUE(engine.hasSoundNamed((folder / name(cap - 1)).string()));
  EXPECT_FALSE(engine.hasSoundNamed((folder / name(cap)).string()));
  LMAudioEngine::teardown();
  LMAdViewHost::setSharedForTesting(nullptr);
}

// The three page objects as an ad page has them: generated from their tables,
// reached only through the command bridge, answering into the page.
TEST(BridgePages, AnAdPageReachesTheThreeObjectsThroughTheBridge) {
  platform::testutil::Sandbox sandbox;
  std::ofstream(sandbox.bundleDir() / "Info.plist")
      << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
         R"(<key>CFBundleVersion</key><string>2.5</string></dict></plist>)";
  RootHost host(sandbox.root() / "Content");
  LMAdViewHost::setSharedForTesting(&host);
  const auto folder = sandbox.root() / "Content" / "banner" / "42";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(platform::audio::writeSoundFile(folder / "pop.wav", 22050, 1, std::vector<int16_t>(2205, 1000)));
  {
    auto view = std::make_shared<platform::web::WebView>();
    // The three handlers are added before the load; after it the page has BridgeApp, BridgeAudio
    // and BridgeCocoa objects.
    LMJavascriptBridge bridge(LMJavascriptBridge::kExecModeFG, view);
    bridge.addCommandHandler(std::make_shared<LMApplicationCommandHandler>());
    bridge.addCommandHandler(std::make_shared<LMAudioCommandHandler>());
    bridge.addCommandHandler(std::make_shared<LMCocoaCommandHandler>());
    bridge.loadJavascriptStringExecuteBaseURL("var got = [];", "", "file:///lumen/Content//");
    ASSERT_TRUE(platform::testutil::settle([] { return true; }));
    // Page functions drop the bridge_ prefix and join the keywords with capitals, and quote every
    // value, so 42 reaches the audio handler as the text "42"; the %s and %n respond templates are
    // refused.
    view->evaluate(
        "BridgeApp.infoDictionaryValueForKeyWithCallback('CFBundleVersion', 'got.push(%s)');"
        "BridgeCocoa.performSelectorOnClassWithCallback('currentDevice', 'UIDevice', 'got.push(%s)');"
        "BridgeCocoa.classDoesRespondToSelectorNamedWithCallback('UIDevice', 'currentDevice', 'got.push(%d)');"
        "BridgeCocoa.classDoesRespondToSelectorNamedWithCallback('UIDevice', 'currentDevice', 'got.push(%s)');"
        "BridgeCocoa.classDoesRespondToSelectorNamedWithCallback('UIDevice', 'currentDevice', 'got.push(%n)');"
        "BridgeAudio.initializeWithSlotNameDlTime('banner', 42);"
        "BridgeAudio.playSoundEffectNamedLoopCount('pop.wav', 3);"
        "sendCommand('bridge_playSoundEffectNamed:\"pop.wav\" loopCount:\"1\" volume:\"1\" extra:\"x\";');");
    // Twelve half-second ticks cover the eight queued commands even at one command per tick.
    for (int i = 0; i < 12; ++i) {  // one command a tick in the background mode
      sandbox.clock().advance(0.5);
      ASSERT_TRUE(platform::testutil::settle([] { return true; }));
    }
    // Refused templates send nothing; the command with a value too many is dropped.
    EXPECT_EQ("2.5,obj@1,1", view->evaluate("got.join()"));
    // The sound command with a fourth value matches no selector, so it alone is dropped.
    EXPECT_EQ(1u, bridge.droppedCommandCount());
    ASSERT_NE(nullptr, LMAudioEngine::sharedAudioEngine());
    ASSERT_TRUE(platform::testutil::waitUntil([] { return LMAudioEngine::sharedAudioEngine()->loadingCount() == 0; }));
    auto* player = LMAudioEngine::sharedAudioEngine()->playerNamed((folder / "pop.wav").string());
    ASSERT_NE(nullptr, player);
    EXPECT_EQ(3, player->numberOfLoops());
    // A selector with three object arguments gets its own generated page function.
    EXPECT_NE(std::string::npos, bridge.bridgeScript().find("self.performSelectorOnObjectWithObjectWithObjectWithCallback = function("));
  }
  // The engine, shared host and controller are shared state, reset so later tests start from none.
  LMAudioEngine::teardown();
  LMAdViewHost::setSharedForTesting(nullptr);
  LMController::resetForTesting();
}

}  // namespace lumen_bridges_test
