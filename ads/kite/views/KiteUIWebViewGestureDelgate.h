#pragma once
// Lets the creative information gesture run alongside a web view's own touch
// handling, but never two of those gestures together.

class KiteImpressionTicketGestureRecognizer;

class KiteUIWebViewGestureDelgate {
 public:
  bool gestureRecognizerShouldBegin(const KiteImpressionTicketGestureRecognizer*) const { return true; }
  bool gestureRecognizerShouldReceiveTouch(const KiteImpressionTicketGestureRecognizer*) const { return true; }
  // `otherIsTicketGesture`: the other recogniser is itself this gesture.
  bool gestureRecognizerShouldRecognizeSimultaneously(bool otherIsTicketGesture) const { return !otherIsTicketGesture; }
};
