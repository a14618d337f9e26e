/*
 * Tests the TextView overlay in a fixture whose key window holds one GL-drawn view filling a 320
 * by 480 screen. Tests show the widget through sharedInstance, then type with the simulated
 * keyboard, tap buttons at screen points or call the entry methods directly. They then check the
 * two outcome keys in user defaults, the window's subviews, and whether anything still paints over
 * the GL view. The instance is shared by the whole process, so tests that leave a showing open
 * rely on the next InitTextWidget replacing it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/entry/TextView.h"
#include "platform/files/files.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/compositor.h"
#include "platform/ui/window.h"
#include "platform/testing/sandbox.h"

namespace {

using namespace platform::ui;

// An active application whose key window holds a GL view, and a data folder of its own.
struct TextViewTest : ::testing::Test {
  platform::testutil::Sandbox sandbox;
  std::shared_ptr<Window> window;
  std::shared_ptr<View> glView;

  void SetUp() override {
    Application::shared().launch(nullptr);
    window = std::make_shared<Window>(makeRect(0, 0, 320, 480));
    glView = std::make_shared<View>(makeRect(0, 0, 320, 480));
    window->addSubview(glView);
    // With the GL view flagged this way, viewTreePaints reports false for the bare window, so it
    // turns true only while widget views are present.
    setDrawsWithGL(glView);
    window->makeKeyAndVisible();
  }
  void TearDown() override { window.reset(); }

  static platform::UserDefaults& defaults() { return platform::UserDefaults::shared(); }
  static std::string stored(const char* key) { return defaults().stringForKey(key).value_or("<none>"); }
  // A touch that begins and ends at one point 0.1 s apart lands as a tap on whatever control is
  // there.
  void tap(Point p) {
    Application::shared().sendTouch(1, TouchPhase::began, p, 0);
    Application::shared().sendTouch(1, TouchPhase::ended, p, 0.1);
  }
  bool inWindow(const std::shared_ptr<View>& v) const { return v && v->superview() == window.get(); }
  // lblFinalScore is left out because it is never made.
  static std::vector<std::shared_ptr<View>> widgetViews(const TextView& tv) {
    return {tv.vwLocalBg, tv.btnSaveLocal, tv.btnCancelLocal, tv.txtField};
  }
};

TEST_F(TextViewTest, OneInstancePerProcess) {
  TextView* shared = TextView::sharedInstance();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(TextView::allocWithZone(), nullptr);
  EXPECT_EQ(TextView::sharedInstance(), shared);
}

TEST_F(TextViewTest, ShowingLaysOutTheRowOverADarkenedScreen) {
  TextView* tv = TextView::sharedInstance();
  // Row 2 at baseY 100 puts every control at y 170.
  EXPECT_EQ(tv->InitTextWidget(2, 100), tv);
  EXPECT_EQ(tv->currPlyrSelect, 3);
  EXPECT_EQ(tv->txtField->frame(), makeRect(70, 170, 181, 28));
  EXPECT_EQ(tv->btnSaveLocal->frame(), makeRect(258, 170, 60, 28));
  EXPECT_EQ(tv->btnCancelLocal->frame(), makeRect(3, 170, 60, 28));
  EXPECT_EQ(tv->btnSaveLocal->titleForState(kControlStateNormal), "Save");
  EXPECT_EQ(tv->btnCancelLocal->titleForState(kControlStateNormal), "Cancel");
  EXPECT_EQ(tv->lblFinalScore, nullptr);
  EXPECT_EQ(tv->vwLocalBg->frame(), makeRect(0, 0, 320, 480));
  EXPECT_FLOAT_EQ(tv->vwLocalBg->alpha(), 0.6f);
  // In front of the GL view, in this order.
  const auto& views = window->subviews();
  ASSERT_EQ(views.size(), 5u);
  EXPECT_EQ(views[0], glView);
  EXPECT_EQ(views[1], tv->vwLocalBg);
  EXPECT_EQ(views[2], tv->btnSaveLocal);
  EXPECT_EQ(views[3], tv->btnCancelLocal);
  EXPECT_EQ(views[4], tv->txtField);
  // With no stored default name the field is empty and shows the placeholder; the keyboard is up.
  EXPECT_EQ(tv->txtField->text(), "");
  EXPECT_EQ(tv->txtField->placeholder(), "Your name");
  EXPECT_TRUE(tv->txtField->isFirstResponder());
  EXPECT_TRUE(keyboard::isShown());
  // Ends the showing so the window holds only the GL view again.
  tv->closeTextEntry(nullptr);
}

TEST_F(TextViewTest, TypedNameIsSavedWithTheSaveButton) {
  defaults().setString("UserNameDefault", "Sam");
  // Row 0 at baseY 125 puts Save at x 258–318, y 125–153, so (288, 139) is its centre.
  TextView* tv = TextView::sharedInstance()->InitTextWidget(0, 125);
  EXPECT_EQ(tv->txtField->text(), "Sam");
  // Deleting one character and adding "ntha" turns "Sam" into "Santha".
  keyboard::deleteBackward();
  keyboard::insertText("ntha");
  tap({288, 139});  // Save
  EXPECT_EQ(stored("NewPlayerName"), "Santha");
  EXPECT_EQ(stored("NewPlayerEntered"), "OK");
  // Typing stops at the 15 characters the game keeps: nothing is cut unseen.
  tv = TextView::sharedInstance()->InitTextWidget(0, 125);
  keyboard::insertText("ntha Montgomery-Smith");
  EXPECT_EQ(tv->txtField->text(), "Samntha Montgom");
  tap({288, 139});
  EXPECT_EQ(stored("NewPlayerName"), "Samntha Montgom");
  EXPECT_FALSE(keyboard::isShown());
  // Nothing of the widget is left in the window to be painted or touched.
  ASSERT_EQ(window->subviews().size(), 1u);
  EXPECT_EQ(window->subviews().front(), glView);
  for (const std::shared_ptr<View>& v : widgetViews(*tv)) EXPECT_EQ(v->superview(), nullptr);
  EXPECT_FALSE(viewTreePaints(*window));
  // With the widget closed, a tap where Save was reaches nothing, so the removed key stays
  // unwritten.
  defaults().removeObject("NewPlayerEntered");
  tap({288, 139});
  EXPECT_EQ(stored("NewPlayerEntered"), "<none>");
}

TEST_F(TextViewTest, ReturnKeySavesAndSaveOnEmptyFieldSaysSo) {
  struct Case {
    const char* name;
    std::string startText;
    std::string typed;
    std::string expectedName;
    std::string expectedEntered;
  };
  // A newline in inserted text acts as the return key. The last case deletes the starting text and
  // presses return on the empty field.
  const Case cases[] = {
      {"return saves", "", "Ada\n", "Ada", "OK"},
      {"return on an empty field", "", "\n", " ", "EMPTY"},
      {"everything deleted", "Al", "", " ", "EMPTY"},
  };
  for (const Case& c : cases) {
    defaults().setString("UserNameDefault", c.startText);
    TextView* tv = TextView::sharedInstance()->InitTextWidget(1, 125);
    keyboard::insertText(c.typed);
    if (c.typed.empty()) {
      while (tv->txtField->hasText()) keyboard::deleteBackward();
      keyboard::pressReturn();
    }
    EXPECT_EQ(stored("NewPlayerName"), c.expectedName) << c.name;
    EXPECT_EQ(stored("NewPlayerEntered"), c.expectedEntered) << c.name;
    EXPECT_FALSE(keyboard::isShown()) << c.name;
  }
}

TEST_F(TextViewTest, CancelWritesABlankWhateverTheFieldHolds) {
  TextView* tv = TextView::sharedInstance()->InitTextWidget(0, 135);
  keyboard::insertText("Zed");
  // Row 0 at baseY 135 puts Cancel at x 3–63, y 135–163, so (33, 149) is its centre.
  tap({33, 149});  // Cancel
  EXPECT_EQ(stored("NewPlayerName"), " ");
  EXPECT_EQ(stored("NewPlayerEntered"), "Cancel");
  EXPECT_FALSE(keyboard::isShown());
  EXPECT_EQ(tv->txtField->superview(), nullptr);
}

// As in the program, where the GL view lies inside the root controller's view:
// whichever way the entry ends, the window is left as it was before the showing.
TEST_F(TextViewTest, AClosedEntryLeavesNothingInTheWindow) {
  // Moves the GL view into a root view so the window holds a single child. The widget must still
  // join the window directly and leave it again.
  glView->removeFromSuperview();
  auto root = std::make_shared<View>(makeRect(0, 0, 320, 480));
  root->addSubview(glView);
  window->addSubview(root);
  ASSERT_FALSE(viewTreePaints(*window));
  // The three endings are Save, Cancel, and the return key typed into the field.
  const std::pair<const char*, void (*)(TextView*)> endings[] = {
      {"save", [](TextView* tv) { tv->saveTextEntry(); }},
      {"cancel", [](TextView* tv) { tv->closeTextEntry(nullptr); }},
      {"return key", [](TextView*) { keyboard::insertText("Bo\n"); }},
  };
  for (const auto& [name, end] : endings) {
    TextView* tv = TextView::sharedInstance()->InitTextWidget(1, 125);
    EXPECT_TRUE(viewTreePaints(*window)) << name;
    end(tv);
    ASSERT_EQ(window->subviews().size(), 1u) << name;
    EXPECT_EQ(window->subviews().front(), root) << name;
    ASSERT_EQ(root->subviews().size(), 1u) << name;
    for (const std::shared_ptr<View>& v : widgetViews(*tv)) EXPECT_EQ(v->superview(), nullptr) << name;
    EXPECT_FALSE(viewTreePaints(*window)) << name;
    EXPECT_FALSE(keyboard::isShown()) << name;
  }
}

TEST_F(TextViewTest, ANewShowingReplacesTheViewsOfTheLastOne) {
  TextView* tv = TextView::sharedInstance()->InitTextWidget(0, 125);
  // These weak pointers expire only once the new showing drops the last strong references to the
  // old views.
  std::weak_ptr<View> oldBackdrop = tv->vwLocalBg;
  std::weak_ptr<TextField> oldField = tv->txtField;
  tv->closeTextEntry(nullptr);
  tv->InitTextWidget(3, 125);
  EXPECT_TRUE(oldBackdrop.expired());
  EXPECT_TRUE(oldField.expired());
  EXPECT_EQ(window->subviews().size(), 5u);
  // Row 3 at baseY 125 gives y = 3 × 35 + 125 = 230.
  EXPECT_EQ(tv->txtField->frame().origin.y, 230);
  tv->closeTextEntry(nullptr);
}

TEST_F(TextViewTest, WithoutAKeyWindowNothingShowsButTheOutcomeIsStillWritten) {
  // With no key window the views are built but placed nowhere, and the keyboard stays down. Saving
  // still writes its outcome, here EMPTY because the field holds no text.
  Application::shared().setKeyWindow(nullptr);
  TextView* tv = TextView::sharedInstance()->InitTextWidget(0, 125);
  EXPECT_EQ(window->subviews().size(), 1u);
  EXPECT_FALSE(keyboard::isShown());
  tv->saveTextEntry();
  EXPECT_EQ(stored("NewPlayerEntered"), "EMPTY");
}

}  // namespace
