// The full-screen ad's message box as its controller and a page's texts use
// it: views of any size added and taken out, titles and messages of any text
// replacing one another, fitted, shown in a view, turned and hidden, on the
// virtual clock. After every step the content is stacked from the top with
// no gap or overlap, its height is the content's, and a fitted box is no
// taller than its bound.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ads/lumen/views/LMMessageBox.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/compositor.h"
#include "platform/ui/window.h"

namespace {

void broken(const char* what) {
  std::fprintf(stderr, "lumen message box fuzz: %s\n", what);
  std::abort();
}

bool near(float a, float b) { return std::fabs(a - b) < 0.01f; }

void check(const LMMessageBox& box, bool fitted) {
  const LMMessageBoxView& v = *box.view();
  float y = 0;
  for (const auto& s : v.contentView()->subviews()) {
    if (!near(s->frame().origin.y, y)) broken("the content is not stacked from the top");
    y += s->frame().size.height;
  }
  if (!near(v.contentSize().height, y)) broken("the content height is not the content's");
  if (fitted && v.bounds().size.height > LMMessageBoxView::kMaxHeight + 0.01f)
    broken("a fitted box is taller than its bound");
  if (fitted && v.backgroundLayerSize() && !(*v.backgroundLayerSize() == v.bounds().size))
    broken("the background is not drawn for the fitted box");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::testutil::Sandbox sandbox;
  platform::ui::Application::shared().resetForTesting();
  auto window = std::make_shared<platform::ui::Window>(platform::ui::Screen::bounds());
  window->makeKeyAndVisible();
  {
    LMMessageBox box;
    std::vector<std::shared_ptr<platform::ui::View>> added;
    bool fitted = false;
    size_t i = 0;
    auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
    auto text = [&] {
      const size_t n = std::min<size_t>(next(), 120);
      std::string t;
      for (size_t k = 0; k < n && i < size; ++k) t += static_cast<char>(data[i++]);
      return t;
    };
    for (int steps = 0; i < size && steps < 200; ++steps) {
      switch (next() % 10) {
        case 0: {
          const float w = next(), h = next();
          added.push_back(std::make_shared<platform::ui::View>(platform::ui::makeRect(0, 0, w, h)));
          box.addView(added.back());
          fitted = false;
          break;
        }
        case 1:
          if (!added.empty()) {
            const size_t k = next() % added.size();
            box.removeView(added[k].get());
            added.erase(added.begin() + static_cast<std::ptrdiff_t>(k));
          }
          break;
        case 2: box.setTitle(text()); fitted = false; break;
        case 3: box.setMessage(text()); fitted = false; break;
        case 4: box.view()->sizeToFit(); fitted = !box.view()->contentView()->subviews().empty(); break;
        case 5: box.showInView(*window); fitted = !box.view()->contentView()->subviews().empty(); break;
        case 6: box.hide(); break;
        case 7: box.view()->layoutViews(); break;
        case 8: box.setTransform(platform::ui::AffineTransform::scale(1 + next() / 64.0f, 1)); break;
        default:
          sandbox.clock().advance(next() / 100.0);
          platform::RunLoop::main().runOnce();
          platform::ui::renderViewTree(*window, 320, 480);
          break;
      }
      check(box, fitted);
    }
  }
  window.reset();
  platform::ui::Application::shared().resetForTesting();
  return 0;
}
