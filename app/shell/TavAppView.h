#pragma once
// The shell's full-screen GL view: reports its touches to its delegate.

#include <memory>

#include "app/shell/EAGLView.h"

class TavAppView;

class TavAppViewDelegate {
 public:
  virtual ~TavAppViewDelegate() = default;
  virtual void touchesBegan(const platform::ui::TouchSet& touches, TavAppView* view) = 0;
  virtual void touchesMoved(const platform::ui::TouchSet& touches, TavAppView* view) = 0;
  virtual void touchesEnded(const platform::ui::TouchSet& touches, TavAppView* view) = 0;
  virtual void touchesCancelled(const platform::ui::TouchSet& touches, TavAppView* view) = 0;
};

class TavAppView : public EAGLView {
 public:
  // EAGLView's initialiser with multiple touch enabled; null on failure.
  static std::shared_ptr<TavAppView> initWithFrame(platform::ui::Rect frame, unsigned pixelFormat,
                                                   unsigned depthFormat, bool preserveBackbuffer);

  TavAppViewDelegate* delegate() const { return _delegate; }
  void setDelegate(TavAppViewDelegate* d) { _delegate = d; }

  // The event is dropped; the delegate gets the touches and this view.
  void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event* event) override;
  void touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event* event) override;
  void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event* event) override;
  void touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::Event* event) override;

 private:
  using EAGLView::EAGLView;
  TavAppViewDelegate* _delegate = nullptr;  // not retained
};
