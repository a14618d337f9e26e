#pragma once
// Posted around every full-screen view of the SDK (its own controllers, with
// the controller as sender, and the mediated networks', with none); the ad
// objects pause their reloads meanwhile.

inline constexpr const char* kAdModalViewControllerWillPresentFullScreen =
    "kAdModalViewControllerWillPresentFullScreen";
inline constexpr const char* kAdModalViewControllerDidDismissFullScreen = "kAdModalViewControllerDidDismissFullScreen";
