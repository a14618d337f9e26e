/*
 * Runs the single player-name entry overlay. A process-wide instance, guarded by a recursive lock,
 * builds a backdrop, a text field and Save and Cancel buttons at a given row, adds them to the key
 * window and gives the field the keyboard. Save, Cancel or the return key each write the outcome
 * to user defaults and take every widget view out of the window. The views stay held by members
 * until the next showing releases them.
 */
#include "engine/entry/TextView.h"

#include <mutex>

#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"

using platform::ui::Button;
using platform::ui::ButtonType;
using platform::ui::makeRect;

namespace {

// Recursive because sharedInstance holds it while calling allocWithZone, which takes it again. It
// is allocated and never deleted, so it outlives static destruction at exit.
std::recursive_mutex& classLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

// Never released: the instance lives for the process.
std::shared_ptr<TextView>* gInstance = nullptr;

std::shared_ptr<Button> makeButton(float x, float y, const char* title) {
  auto b = Button::buttonWithType(ButtonType::roundedRect);
  b->setFrame(makeRect(x, y, 60, 28));
  b->setBackgroundColor(platform::ui::Color::clear());
  b->setTitleForState(title, platform::ui::kControlStateNormal);
  return b;
}

}  // namespace

// Returns the new instance only on the first call; each later call yields null. sharedInstance
// reads the recorded pointer rather than this return value.
std::shared_ptr<TextView> TextView::allocWithZone() {
  std::lock_guard<std::recursive_mutex> lock(classLock());
  if (gInstance) return nullptr;
  gInstance = new std::shared_ptr<TextView>(new TextView);
  return *gInstance;
}

TextView* TextView::sharedInstance() {
  std::lock_guard<std::recursive_mutex> lock(classLock());
  if (!gInstance) allocWithZone();
  return gInstance->get();
}

TextView* TextView::InitTextWidget(int row, int baseY) {
  // Row 2 with baseY 100 gives y = 170. currPlyrSelect counts rows from 1, so it becomes 3.
  const float y = static_cast<float>(row * 35 + baseY);
  currPlyrSelect = row + 1;

  if (vwLocalBg) {
    // The views of the last showing, closed or still up.
    for (const std::shared_ptr<platform::ui::View>& old :
         {std::static_pointer_cast<platform::ui::View>(txtField), std::static_pointer_cast<platform::ui::View>(btnSaveLocal),
          std::static_pointer_cast<platform::ui::View>(btnCancelLocal), vwLocalBg}) {
      if (old) old->removeFromSuperview();
    }
    // Detaching the delegate first keeps the released field from calling back into this instance.
    if (txtField) txtField->setDelegate(nullptr);
    txtField.reset();
    btnSaveLocal.reset();
    btnCancelLocal.reset();
    vwLocalBg.reset();
  }

  txtField = std::make_shared<platform::ui::TextField>(makeRect(70, y, 181, 28));
  txtField->setDelegate(this);
  txtField->setBackgroundColor({1, 1, 1, 1});
  txtField->setTextColor({0, 0, 0, 1});
  txtField->setPlaceholder("Your name");
  // The game keeps 15 characters of a name: typing stops there, so what the
  // player sees is what is kept.
  txtField->setMaxLength(kNameLength);
  // Starts from the stored default name, or empty when none is stored.
  txtField->setText(platform::UserDefaults::shared().stringForKey("UserNameDefault").value_or(""));

  btnSaveLocal = makeButton(258, y, "Save");
  btnSaveLocal->addTargetActionForControlEvents(
      this, [this](platform::ui::Control*) { saveTextEntry(); }, platform::ui::kControlEventTouchUpInside);
  btnCancelLocal = makeButton(3, y, "Cancel");
  btnCancelLocal->addTargetActionForControlEvents(
      this, [this](platform::ui::Control* sender) { closeTextEntry(sender); },
      platform::ui::kControlEventTouchUpInside);

  vwLocalBg = std::make_shared<platform::ui::View>(makeRect(0, 0, 320, 480));
  vwLocalBg->setBackgroundColor({0, 0, 0, 1});
  vwLocalBg->setAlpha(0.6f);

  // Add order sets the stacking: backdrop at the back, then the score label if present, then Save
  // and Cancel, with the field on top. With no key window nothing is shown, but the members are
  // still built, so saving still works.
  if (platform::ui::Window* window = platform::ui::Application::shared().keyWindow()) {
    window->addSubview(vwLocalBg);
    if (lblFinalScore) window->addSubview(lblFinalScore);
    window->addSubview(btnSaveLocal);
    window->addSubview(btnCancelLocal);
    window->addSubview(txtField);
  }
  txtField->becomeFirstResponder();
  return this;
}

void TextView::saveTextEntry() {
  platform::UserDefaults& defaults = platform::UserDefaults::shared();
  const std::string text = txtField ? txtField->text() : std::string();
  // An empty field is recorded as a single space with "EMPTY"; a non-empty one is stored as typed
  // with "OK".
  if (!text.empty()) {
    defaults.setString("NewPlayerName", text);
    defaults.setString("NewPlayerEntered", "OK");
  } else {
    defaults.setString("NewPlayerName", " ");
    defaults.setString("NewPlayerEntered", "EMPTY");
  }
  // The log line reads the name back from defaults after the views are closed.
  closeTextWidget();
  platform::logDiag("entry", "Player = %s", defaults.stringForKey("NewPlayerName").value_or("").c_str());
}

void TextView::closeTextEntry(const void*) {
  platform::UserDefaults& defaults = platform::UserDefaults::shared();
  // Ignores the field's text, so cancelling always writes a blank name.
  defaults.setString("NewPlayerName", " ");
  defaults.setString("NewPlayerEntered", "Cancel");
  closeTextWidget();
}

void TextView::closeTextWidget() {
  // Taken out of the window, not just sent behind the game: a view left in the
  // tree is still painted and composited over every later frame.
  for (platform::ui::View* v : {static_cast<platform::ui::View*>(vwLocalBg.get()),
                                static_cast<platform::ui::View*>(lblFinalScore.get()),
                                static_cast<platform::ui::View*>(btnSaveLocal.get()),
                                static_cast<platform::ui::View*>(btnCancelLocal.get()),
                                static_cast<platform::ui::View*>(txtField.get())}) {
    // Each non-null view is detached but kept by its member, so a later showing can remove and
    // release it.
    if (v) v->removeFromSuperview();
  }
}

bool TextView::textFieldShouldBeginEditing(platform::ui::TextField*) { return true; }

// Return saves and closes exactly as the Save button does, then drops the keyboard.
bool TextView::textFieldShouldReturn(platform::ui::TextField* field) {
  saveTextEntry();
  if (field) field->resignFirstResponder();
  return true;
}

void TextView::textFieldDidEndEditing(platform::ui::TextField* field) {
  if (field) field->resignFirstResponder();
}
