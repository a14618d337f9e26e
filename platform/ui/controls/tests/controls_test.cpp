/*
 * Exercises Button and TextField against a launched application with one key 320×480 window. Taps
 * are sent through Application::sendTouch as a began/ended pair with one touch id, and buttons are
 * also drawn straight into cairo image surfaces so their pixels can be inspected. The TextField
 * tests watch a recording delegate and the four keyboard notifications. They check the order of
 * the begin, end, change and return callbacks, how typed text is filtered and limited, and when
 * the keyboard is shown or hidden.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/notification_center.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/text_field.h"
#include "platform/ui/window.h"
#include "platform/testing/sandbox.h"

namespace {

using namespace platform::ui;

// An active application with one key window.
struct Screen320 : ::testing::Test {
  platform::testutil::Sandbox sandbox;
  std::shared_ptr<Window> window;
  void SetUp() override {
    Application::shared().launch(nullptr);
    window = std::make_shared<Window>(makeRect(0, 0, 320, 480));
    window->makeKeyAndVisible();
  }
  void TearDown() override { window.reset(); }
  // Sends touch 1 beginning at down at time 0 and ending at up at time 0.1; no moved phase is sent
  // between them.
  void tap(Point down, Point up) {
    Application::shared().sendTouch(1, TouchPhase::began, down, 0);
    Application::shared().sendTouch(1, TouchPhase::ended, up, 0.1);
  }
};

using ButtonTest = Screen320;

TEST_F(ButtonTest, TitlesAndImagesFallBackToTheNormalState) {
  auto b = Button::buttonWithType(ButtonType::roundedRect);
  // A new button has no title in any state until one is set.
  EXPECT_EQ(b->titleForState(kControlStateNormal), std::nullopt);
  b->setTitleForState("Save", kControlStateNormal);
  b->setTitleForState("Saving", kControlStateHighlighted);
  // The disabled state has no title of its own and falls back to the normal one.
  EXPECT_EQ(b->titleForState(kControlStateDisabled), "Save");
  // The highlighted|selected combination has no title of its own; the test expects the highlighted
  // title, not the normal one.
  EXPECT_EQ(b->titleForState(kControlStateHighlighted | kControlStateSelected), "Saving");
  EXPECT_EQ(b->currentTitle(), "Save");
  b->setHighlighted(true);
  EXPECT_EQ(b->currentTitle(), "Saving");
  // Setting nullopt removes the highlighted title, so the still-highlighted button falls back to
  // "Save".
  b->setTitleForState(std::nullopt, kControlStateHighlighted);
  EXPECT_EQ(b->currentTitle(), "Save");

  auto on = std::make_shared<platform::image::Image>();
  b->setImageForState(on, kControlStateSelected);
  // Fallback runs toward the normal state only: an image set for the selected state is not
  // returned for normal.
  EXPECT_EQ(b->imageForState(kControlStateNormal), nullptr);
  b->setSelected(true);
  b->setHighlighted(false);
  // Selected and not highlighted, the button's current image is the one set for the selected
  // state.
  EXPECT_EQ(b->currentImage(), on);
}

// A title wider than its rounded-rect button is set smaller, so that it keeps
// clear of the button's rounded ends ("Cancel" on a 60-point button).
TEST_F(ButtonTest, ATitleIsFittedInsideItsButton) {
  // Each title is drawn in black on a 60×28-point rounded-rect button; the three titles differ in
  // width.
  for (const char* title : {"Cancel", "Save", "Delete"}) {
    SCOPED_TRACE(title);
    auto b = std::make_shared<Button>(ButtonType::roundedRect, makeRect(0, 0, 60, 28));
    b->setTitleForState(std::string(title), kControlStateNormal);
    b->setTitleColorForState(Color{0, 0, 0, 1}, kControlStateNormal);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 60, 28);
    cairo_t* cr = cairo_create(surface);
    b->drawRect(cr, makeRect(0, 0, 60, 28));
    cairo_destroy(cr);
    // The surface is flushed so cairo's drawing is in the buffer before its bytes are read.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // left starts past the last column and right before the first, so if no dark pixel is found,
    // left stays greater than right.
    int left = 60, right = -1;
    // Rows 6..21 hold the title; a pixel counts when it is nearly opaque and dark in all three
    // colour channels.
    for (int y = 6; y < 22; ++y)
      for (int x = 0; x < 60; ++x) {
        const unsigned char* p = data + y * stride + x * 4;  // B G R A
        if (p[3] > 200 && p[0] < 90 && p[1] < 90 && p[2] < 90) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    cairo_surface_destroy(surface);
    EXPECT_LE(left, right) << "no title drawn";
    // At least 5 points stay clear on each side: columns 0..4 and 55..59 hold no title pixel.
    EXPECT_GE(left, 5);
    EXPECT_LE(right, 54);
  }
}

// A button that shows touches glows at its centre only while highlighted.
TEST_F(ButtonTest, ShowsTouchWhenHighlightedGlowsAtTheCentre) {
  // Draws the button into a 100×50 surface and returns the alpha of the centre pixel (50, 25). The
  // pixel is reached through row 25 at stride bytes per row and column 50 at 4 bytes per pixel,
  // with alpha in byte 3.
  auto centre = [](Button& b) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 50);
    cairo_t* cr = cairo_create(surface);
    b.drawRect(cr, makeRect(0, 0, 100, 50));
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* p = cairo_image_surface_get_data(surface) + 25 * cairo_image_surface_get_stride(surface) + 50 * 4;
    const int alpha = p[3];
    cairo_surface_destroy(surface);
    return alpha;
  };
  Button b(ButtonType::custom, makeRect(0, 0, 100, 50));
  EXPECT_FALSE(b.showsTouchWhenHighlighted());
  b.setHighlighted(true);
  // A custom button draws nothing at its centre while highlighted unless showsTouchWhenHighlighted
  // is on.
  EXPECT_EQ(0, centre(b));
  b.setShowsTouchWhenHighlighted(true);
  EXPECT_GT(centre(b), 200);
  b.setHighlighted(false);
  EXPECT_EQ(0, centre(b));
}

TEST_F(ButtonTest, TouchUpInsideCallsTheActionOnceAndOnlyInside) {
  // The button spans x 258..318 and y 100..128, so (270, 110) and (300, 120) are inside it and
  // (200, 110) is outside.
  auto b = std::make_shared<Button>(ButtonType::roundedRect, makeRect(258, 100, 60, 28));
  window->addSubview(b);
  std::vector<std::string> log;
  int target = 0;
  b->addTargetActionForControlEvents(&target, [&](Control*) { log.push_back("up-inside"); }, kControlEventTouchUpInside);
  b->addTargetActionForControlEvents(&target, [&](Control*) { log.push_back("up-outside"); },
                                     kControlEventTouchUpOutside);
  // The touch-down action logs whether the button is already highlighted when it runs; "down-lit"
  // shows that highlighting happens before TouchDown is sent.
  b->addTargetActionForControlEvents(&target, [&](Control* c) { log.push_back(c->isHighlighted() ? "down-lit" : "down"); },
                                     kControlEventTouchDown);

  tap({270, 110}, {300, 120});
  EXPECT_EQ(log, (std::vector<std::string>{"down-lit", "up-inside"}));
  // The highlight is cleared once the touch ends.
  EXPECT_FALSE(b->isHighlighted());

  log.clear();
  tap({270, 110}, {200, 110});  // released off the button
  EXPECT_EQ(log, (std::vector<std::string>{"down-lit", "up-outside"}));

  log.clear();
  b->setEnabled(false);
  tap({270, 110}, {270, 110});
  // A disabled button sends no events, not even TouchDown.
  EXPECT_TRUE(log.empty());

  b->setEnabled(true);
  // Both events are removed for the same target in one call, which leaves only the up-outside
  // action; an inside tap then logs nothing.
  b->removeTargetActionForControlEvents(&target, kControlEventTouchDown | kControlEventTouchUpInside);
  log.clear();
  tap({270, 110}, {270, 110});
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(b->actionCount(kControlEventAllEvents), 1u);
}

TEST_F(ButtonTest, AnActionMayRemoveItsButton) {
  auto b = std::make_shared<Button>(ButtonType::custom, makeRect(0, 0, 50, 50));
  window->addSubview(b);
  // The target is null, and the action is still called.
  int calls = 0;
  b->addTargetActionForControlEvents(nullptr, [&](Control* c) { ++calls; c->removeFromSuperview(); },
                                     kControlEventTouchUpInside);
  std::weak_ptr<Button> weak = b;
  // After reset, the window's subview list holds the only strong reference, so removing the button
  // from its superview inside the action releases it.
  b.reset();
  tap({10, 10}, {10, 10});
  EXPECT_EQ(calls, 1);
  // The action ran once, and the button was freed once dispatch finished.
  EXPECT_TRUE(weak.expired());
}

// Records what a field asks and tells its delegate; answers as told.
struct RecordingDelegate : TextFieldDelegate {
  // log records each delegate call in order; the allow flags are the answers given to the
  // should-begin, should-change and should-end questions.
  std::vector<std::string> log;
  bool allowBegin = true, allowChange = true, allowEnd = true;
  bool textFieldShouldBeginEditing(TextField*) override {
    log.push_back("should-begin");
    return allowBegin;
  }
  void textFieldDidBeginEditing(TextField*) override { log.push_back("did-begin"); }
  bool textFieldShouldEndEditing(TextField*) override {
    log.push_back("should-end");
    return allowEnd;
  }
  void textFieldDidEndEditing(TextField*) override { log.push_back("did-end"); }
  bool textFieldShouldChangeCharactersInRangeReplacementString(TextField*, TextRange r,
                                                               const std::string& s) override {
    // Logged as change location,length "replacement"; for example, typing "x" at the end of "J"
    // gives change 1,0 "x".
    log.push_back("change " + std::to_string(r.location) + "," + std::to_string(r.length) + " \"" + s + "\"");
    return allowChange;
  }
  bool textFieldShouldReturn(TextField*) override {
    log.push_back("return");
    return true;
  }
};

struct TextFieldTest : Screen320 {
  // The field is not in the window until a test adds it.
  std::shared_ptr<TextField> field = std::make_shared<TextField>(makeRect(70, 100, 181, 28));
  RecordingDelegate delegate;
  std::vector<std::string> keyboard;
  // One token per keyboard notification; TearDown removes them so observers from earlier tests
  // don't pile up on the default center.
  platform::NotificationCenter::Token tokens[4] = {};
  void SetUp() override {
    Screen320::SetUp();
    field->setDelegate(&delegate);
    auto& center = platform::NotificationCenter::defaultCenter();
    int i = 0;
    for (const char* name : {kKeyboardWillShowNotification, kKeyboardDidShowNotification,
                             kKeyboardWillHideNotification, kKeyboardDidHideNotification}) {
      // Each notification's name is appended to keyboard, so tests can check both order and count.
      tokens[i++] = center.addObserver(name, nullptr, [this](const platform::Notification& n) { keyboard.push_back(n.name); });
    }
  }
  void TearDown() override {
    for (auto t : tokens) platform::NotificationCenter::defaultCenter().removeObserver(t);
    // The field is released before the window.
    field.reset();
    Screen320::TearDown();
  }
};

TEST_F(TextFieldTest, EditingNeedsAWindowAndTheDelegatesConsent) {
  // With no window, the field refuses at once. The log below shows the delegate was not asked: it
  // starts with one should-begin for each attempt made inside the window.
  EXPECT_FALSE(field->becomeFirstResponder());  // not in a window
  EXPECT_FALSE(keyboard::isShown());
  window->addSubview(field);
  delegate.allowBegin = false;
  EXPECT_FALSE(field->becomeFirstResponder());
  delegate.allowBegin = true;
  EXPECT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_EQ(keyboard::firstResponder(), field.get());
  // Beginning to edit shows the keyboard with a will/did pair of notifications.
  EXPECT_EQ(keyboard, (std::vector<std::string>{kKeyboardWillShowNotification, kKeyboardDidShowNotification}));

  delegate.allowEnd = false;
  // The delegate's refusal keeps the field editing and the keyboard up.
  EXPECT_FALSE(field->resignFirstResponder());
  EXPECT_TRUE(keyboard::isShown());
  delegate.allowEnd = true;
  EXPECT_TRUE(field->resignFirstResponder());
  EXPECT_FALSE(keyboard::isShown());
  EXPECT_EQ(delegate.log, (std::vector<std::string>{"should-begin", "should-begin", "did-begin", "should-end",
                                                    "should-end", "did-end"}));
  // Two show and two hide notifications are posted; the refused resign posted none.
  EXPECT_EQ(keyboard.size(), 4u);
}

TEST_F(TextFieldTest, KeyboardStaysUpWhenEditingMovesToAnotherField) {
  auto other = std::make_shared<TextField>(makeRect(70, 200, 181, 28));
  window->addSubview(field);
  window->addSubview(other);
  ASSERT_TRUE(field->becomeFirstResponder());
  keyboard.clear();
  // Focus moving between fields posts no keyboard notifications, and the first field's delegate
  // hears did-end.
  ASSERT_TRUE(other->becomeFirstResponder());
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_TRUE(keyboard.empty());
  ASSERT_FALSE(delegate.log.empty());
  EXPECT_EQ(delegate.log.back(), "did-end");
  // Removing the editing field from its window ends editing and hides the keyboard.
  other->removeFromSuperview();
  EXPECT_FALSE(keyboard::isShown());
  EXPECT_EQ(keyboard, (std::vector<std::string>{kKeyboardWillHideNotification, kKeyboardDidHideNotification}));
}

TEST_F(TextFieldTest, TypingGoesOnlyToTheFirstResponder) {
  window->addSubview(field);
  // No field is first responder yet, so keyboard input is refused.
  EXPECT_FALSE(keyboard::insertText("a"));
  field->insertText("a");  // not editing: ignored
  EXPECT_EQ(field->text(), "");
  // (100, 110) lies inside the field's frame (70, 100, 181, 28).
  tap({100, 110}, {100, 110});  // a tap on the field starts editing
  ASSERT_TRUE(field->isFirstResponder());
  EXPECT_TRUE(keyboard::insertText("Jo"));
  EXPECT_TRUE(keyboard::insertText("e"));
  EXPECT_EQ(field->text(), "Joe");
  EXPECT_TRUE(keyboard::deleteBackward());
  EXPECT_EQ(field->text(), "Jo");
}

TEST_F(TextFieldTest, TypedTextIsCleanedAndLimited) {
  struct Case {
    const char* name;
    std::string start;
    size_t maxLength;
    std::string typed;
    std::string expected;
  };
  // A maxLength of 0 means no limit, and the limit counts UTF-16 units. "Bob" with a limit of 5
  // keeps two more characters of "bystander". A four-byte character needs two units, so it is
  // dropped when one unit is left ("abcd") but fits when two are ("abc"), after which "z" finds no
  // room. Tab, 0x01 and 0x7F are removed, as are bytes that don't form complete UTF-8 sequences.
  const Case cases[] = {
      {"plain", "", 0, "Ann", "Ann"},
      {"control characters dropped", "", 0, std::string("A\tB\x01" "C\x7F", 6), "ABC"},
      {"broken UTF-8 dropped", "", 0, "A\xC3" "B\xE2\x82", "AB"},
      {"accents kept", "", 0, "Jos\xC3\xA9", "Jos\xC3\xA9"},
      {"cut at the limit", "Bob", 5, "bystander", "Bobby"},
      {"full field takes nothing", "Bobby", 5, "x", "Bobby"},
      {"pair not split at the limit", "abcd", 5, "\xF0\x9F\x8E\xB3", "abcd"},
      {"pair fits", "abc", 5, "\xF0\x9F\x8E\xB3z", "abc\xF0\x9F\x8E\xB3"},
  };
  window->addSubview(field);
  for (const Case& c : cases) {
    field->setText(c.start);
    field->setMaxLength(c.maxLength);
    // Becoming first responder is repeated each round and must succeed while the field is already
    // editing.
    ASSERT_TRUE(field->becomeFirstResponder());
    field->insertText(c.typed);
    EXPECT_EQ(field->text(), c.expected) << c.name;
  }
}

TEST_F(TextFieldTest, DelegateSeesAndMayRefuseEachChange) {
  window->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  field->setText("J\xC3\xA9");  // two characters, three bytes
  delegate.log.clear();
  field->insertText("\xF0\x9F\x8E\xB3");  // one character, two UTF-16 units
  field->deleteBackward();
  field->deleteBackward();
  delegate.allowChange = false;
  field->insertText("x");
  field->deleteBackward();
  EXPECT_EQ(field->text(), "J");
  // Ranges are in UTF-16 units with the caret at the end. The insert goes at 2, deleting the
  // four-byte character removes range 2,2, and deleting the accented character removes 1,1. The
  // refused insert and delete are still logged but leave the text at "J".
  EXPECT_EQ(delegate.log, (std::vector<std::string>{"change 2,0 \"\xF0\x9F\x8E\xB3\"", "change 2,2 \"\"",
                                                    "change 1,1 \"\"", "change 1,0 \"x\"", "change 0,1 \"\""}));
}

TEST_F(TextFieldTest, NewlineIsTheReturnKey) {
  window->addSubview(field);
  int endOnExit = 0;
  field->addTargetActionForControlEvents(nullptr, [&](Control*) { ++endOnExit; }, kControlEventEditingDidEndOnExit);
  ASSERT_TRUE(field->becomeFirstResponder());
  delegate.log.clear();
  // "\r\n" counts as one return. The text before it is one change, the delegate is asked once
  // whether to return, and the text after it is inserted at 2; neither newline character enters
  // the text.
  EXPECT_TRUE(keyboard::insertText("Al\r\nx"));
  EXPECT_EQ(field->text(), "Alx");
  EXPECT_EQ(delegate.log, (std::vector<std::string>{"change 0,0 \"Al\"", "return", "change 2,0 \"x\""}));
  // The EditingDidEndOnExit action fired once for that return, while the field stays editing.
  EXPECT_EQ(endOnExit, 1);
  // The return key ends nothing by itself: the delegate decides.
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_TRUE(keyboard::pressReturn());
  EXPECT_EQ(endOnExit, 2);
}

TEST_F(TextFieldTest, ReturnThatEndsEditingStopsTheRestOfTheTyping) {
  struct Closing : RecordingDelegate {
    bool textFieldShouldReturn(TextField* f) override {
      // The delegate takes the field out of its window while the return is being handled.
      f->removeFromSuperview();
      return true;
    }
  } closing;
  window->addSubview(field);
  field->setDelegate(&closing);
  ASSERT_TRUE(field->becomeFirstResponder());
  keyboard::insertText("Al\nmore");
  // Because editing ended during the return, "more" is discarded and the keyboard is hidden.
  EXPECT_EQ(field->text(), "Al");
  EXPECT_FALSE(keyboard::isShown());
}

}  // namespace
