#pragma once
// The player-name entry overlay: a text field with Save and Cancel over a
// darkened screen, put into the key window over the game's GL view. It leaves
// its outcome in the user defaults ("NewPlayerName", "NewPlayerEntered"),
// where the game picks it up on a later frame. One instance per process.

#include <cstddef>
#include <memory>

#include "platform/ui/controls/button.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/controls/text_field.h"
#include "platform/ui/view.h"

class TextView : public platform::ui::View, public platform::ui::TextFieldDelegate {
 public:
  // The one instance, made on first use.
  static TextView* sharedInstance();
  // Makes and records the instance the first time; null ever after.
  static std::shared_ptr<TextView> allocWithZone();

  // The most UTF-16 units of a name the game keeps.
  static constexpr size_t kNameLength = 15;

  // Shows the widget for player row `row` (from 0) at y = baseY + 35 x row.
  TextView* InitTextWidget(int row, int baseY);
  void saveTextEntry();
  void closeTextEntry(const void* sender);
  void closeTextWidget();

  bool textFieldShouldBeginEditing(platform::ui::TextField* field) override;
  bool textFieldShouldReturn(platform::ui::TextField* field) override;
  void textFieldDidEndEditing(platform::ui::TextField* field) override;

  std::shared_ptr<platform::ui::TextField> txtField;
  std::shared_ptr<platform::ui::Button> btnSaveLocal;
  std::shared_ptr<platform::ui::Button> btnCancelLocal;
  std::shared_ptr<platform::ui::Label> lblFinalScore;  // never made
  std::shared_ptr<platform::ui::View> vwLocalBg;
  int currPlyrSelect = 0;

 private:
  TextView() = default;
};
