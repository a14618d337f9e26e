#pragma once
// The application object's interface: the shell drives the program through these
// sixteen operations (start-up, life cycle, frame timing, update, render, input).

namespace platform::ui {
class TouchSet;
class View;
}  // namespace platform::ui

class TavAppDelegate;
class CDisplayText;

class TavAppBase {
 public:
  TavAppBase() = default;
  virtual ~TavAppBase() = default;

  virtual bool InitApplication() { return true; }                // 0
  virtual bool QuitApplication() { return true; }                // 1
  virtual void Pause() {}                                        // 2
  virtual void Resume() {}                                       // 3
  virtual void MemoryWarning() {}                                // 4
  virtual void EnterBackground() {}                              // 5
  virtual void EnterForeground() {}                              // 6
  virtual int GetFrameRate() { return 120; }                     // 7
  virtual float GetFrameSleep() { return 0.0f; }                 // 8
  virtual bool UpdateScene(double dt) { (void)dt; return true; }  // 9: seconds since the previous frame
  virtual bool RenderScene() { return true; }                    // 10: true = present the frame
  virtual void UpdateAccel(int count, const float* axis) { (void)count, (void)axis; }  // 11: x, y, z in g
  // 12-15: the shell passes the receiving view twice; implementations use the first.
  virtual void TouchesBegan(const platform::ui::TouchSet& touches, platform::ui::View* view,
                            platform::ui::View* view2) {
    (void)touches, (void)view, (void)view2;
  }
  virtual void TouchesMoved(const platform::ui::TouchSet& touches, platform::ui::View* view,
                            platform::ui::View* view2) {
    (void)touches, (void)view, (void)view2;
  }
  virtual void TouchesEnded(const platform::ui::TouchSet& touches, platform::ui::View* view,
                            platform::ui::View* view2) {
    (void)touches, (void)view, (void)view2;
  }
  virtual void TouchesCancelled(const platform::ui::TouchSet& touches, platform::ui::View* view,
                                platform::ui::View* view2) {
    (void)touches, (void)view, (void)view2;
  }

  TavAppDelegate* delegate = nullptr;  // not retained; set by the shell after construction
  CDisplayText* pDisplayText = nullptr;
};
