#pragma once
// The full-screen movie player an activity page opens with its "play"
// command: it prepares the clip, starts it once it can play, and reports the
// start, the end, or that the clip is unavailable to its delegate, which also
// reads the playback status it sends to the page.

#include <string>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/value.h"
#include "platform/media/movie_player.h"

class KDVideoViewController;

class KDVideoViewControllerDelegate {
 public:
  virtual ~KDVideoViewControllerDelegate() = default;
  virtual void videoViewControllerWillStartPlaying(KDVideoViewController* /*controller*/) {}
  virtual void videoViewControllerDidFinishPlaying(KDVideoViewController* /*controller*/) {}
  virtual void videoViewControllerVideoUnavailable(KDVideoViewController* /*controller*/) {}
};

class KDVideoViewController : public platform::media::MoviePlayerViewController {
 public:
  // initWithContentURL:
  explicit KDVideoViewController(const std::string& contentURL);
  ~KDVideoViewController() override;

  // Not retained.
  KDVideoViewControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(KDVideoViewControllerDelegate* d) { delegate_ = d; }

  void viewDidLoad() override;
  void viewDidUnload();
  void moviePlayerLoadStateChanged(const platform::Notification& notification);
  void moviePlayBackDidFinish(const platform::Notification& notification);

  // "currentTime" (whole milliseconds), "playbackRate" (times 1000) and
  // "readyState", all as text.
  platform::Value videoStatus() const;

 private:
  void stopObserving();

  KDVideoViewControllerDelegate* delegate_ = nullptr;
};
