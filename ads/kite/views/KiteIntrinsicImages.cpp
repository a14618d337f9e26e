/*
 * Hands out three built-in button images, each chosen between a single-density and a
 * double-density PNG held as Base64 text. Every request goes through cached(), which locks a
 * mutex, picks one of six slots from the button and the screen density, and decodes the text only
 * the first time that slot is asked for. Later calls return the same shared image object. The
 * density comes from the device unless a positive test value has been set.
 */
#include "ads/kite/views/KiteIntrinsicImages.h"

#include "ads/kite/core/KiteStringEncoding.h"
#include "ads/kite/core/kite_shared.h"
#include "platform/foundation/device.h"
#include "platform/foundation/instances.h"
#include "platform/ui/view.h"

namespace {

// 8-bit RGBA PNG files, single and double density.
const char* const kBack1 =
    "iVBORw0KGgoAAAANSUhEUgAAABsAAAAbCAYAAACN1PRVAAAAXUlEQVR42tXWSQoAIQwEQP//6R6PHmRwLbA/UCAx6VJeTmoY"
    "RLA0YdBVLJ0w6AqWnzDoKJaBMOgIlokwaAvLQt7A6DPyAeGjzz81X1d8EfMTw48nrwW88PAqN1JSP9E71Uc7NRgBAAAAAElF"
    "TkSuQmCC";
const char* const kBack2 =
    "iVBORw0KGgoAAAANSUhEUgAAADYAAAA2CAYAAACMRWrdAAAAsElEQVR42u3Yyw3AIAwE0e2/6U2OHBACws8TpoMnlGAs3fbk"
    "NyQKB3MSEoWBORMSFR7mQkhUWJgrQqLCwdwQEhUG5o6QqONh/hASdSzMA0KijoN5YEjUMTBPCInaDvPEkKhtMC8IiVoO88Lu"
    "id1v7M9/RfQ9hp480LMierpHv8fQL2j0zgO9pULvFdGbYPTuvhenSGFhLThFDAurwSlyWFgJJ0JYWA4nUlhYihOxXtgDWBpZ"
    "QmXoFBkAAAAASUVORK5CYII=";
const char* const kForward1 =
    "iVBORw0KGgoAAAANSUhEUgAAABsAAAAbCAYAAACN1PRVAAAAUUlEQVR42t3WuQ0AIAwEQfff9EJIgBCfT3DbwCQGO+KVqEkx"
    "GUiTFEsH6STF0kAGSbHrIBNJsWsgC0mxY5CNPDG/AfF71H4fsd/y9Dt4vjxSC3uy1Ue7GOIyAAAAAElFTkSuQmCC";
const char* const kForward2 =
    "iVBORw0KGgoAAAANSUhEUgAAADYAAAA2CAYAAACMRWrdAAAAp0lEQVR42u3a2Q2AMAwEUfff9MInSAhxBGKPdzp4QkDiJMLt"
    "0xoWhsRpExaGwukgLAyB00lYWGmcLoSFlcTpRlhYKZwehIWVwOlFWFhqnAaEhaXEaWBYWCqcPggLS4HTh2FhU3H6ISxsCk4/"
    "5ifmd8xfRf/Heq48vLr3fsw7aM88ek6pPAn27H4iLKrU/nwsqtX2DDqq1u6eR1SvzV2qoIS/rxi0sqMWVoJZQp2OPhIAAAAA"
    "SUVORK5CYII=";
const char* const kClose1 =
    "iVBORw0KGgoAAAANSUhEUgAAABkAAAAZCAYAAADE6YVjAAAAgElEQVR42s2Wyw3AMAhDs/9k2ao9F2GKI8cCKbfAA/Fda5I8"
    "QK4ZlgGD8q7eEahrHMGuAdqgCOjCMr0UlEXQyQv6k4JskMpA5QBy4gNhvAX98V8EnYpiATIIVc4jIrHkJBo8gihKGOnP6nhi"
    "zG96fskHpG3U25aWbf3aDgnlSfQCYpDlNuOnV+8AAAAASUVORK5CYII=";
const char* const kClose2 =
    "iVBORw0KGgoAAAANSUhEUgAAADIAAAAyCAYAAAAeP4ixAAABI0lEQVR42u2aUQ6EMAhEvf/JvJXrt4kyIzO0ZSXZr00KT4rS"
    "odv2GW7HacsFzNrSwU8FdRhtOMD5987+hgApAVCgEggFAAJkg3AAREBLQshh7iDcQFdfKZinTDgzFPmjYKLt5ABhfMIwUaDq"
    "ukHfiBQIu6Drg5gufiSwUSBwVt4sloF5sw6UFSYgoPGTQ8BZqQDJPoAQpGJ7KCBCmEzRIgEqIaYFyb7tZCAokPIoYAVhYVR+"
    "hoIo2xrrmaMS5Bbm77dWi2JP6lgfSNkH0VX8chBlr8X4ljWOru63tI1Xt+LsGhTI0ifE6jN7FsSiohhU+LyE2kLXaqU0otqv"
    "U4GXqvIt1PjRQ542w56y8duSM8RWU91Wc/ZWNx/a3UVpdztolvtaP/XwRbYVxcxpAAAAAElFTkSuQmCC";

}  // namespace

KiteIntrinsicImages& KiteIntrinsicImages::sharedInstance() {
  // The instance is allocated once and never deleted, so it stays usable during static
  // destruction; initialisation of a function-local static is thread-safe in C++11 and later.
  static KiteIntrinsicImages* shared = new KiteIntrinsicImages;
  return *shared;
}

double KiteIntrinsicImages::screenDensity() const {
  // Any test value at or below zero means no override, so setting 0 hands control back to the
  // device's scale.
  return densityForTesting_ > 0 ? densityForTesting_ : platform::Device::shared().screenScale();
}

const char* KiteIntrinsicImages::chooseImageOrDoubleDensityImage(const char* single, const char* doubled) const {
  // Only a density of exactly 1.0 picks the single image; 1.5, 2.0 and 3.0 all pick the doubled
  // one.
  return screenDensity() == 1.0 ? single : doubled;
}

std::shared_ptr<const platform::image::Image> KiteIntrinsicImages::createImageFromEncoding(const std::string& text) {
  // Invalid Base64 yields no bytes, and the function returns null rather than throwing; the same
  // happens when the bytes are not a decodable image.
  const auto png = KiteStringEncoding::rfc4648Base64StringEncoding()->decode(text);
  if (!png) return nullptr;
  auto image = platform::image::decode(png->data(), png->size());
  if (!image) return nullptr;
  return std::make_shared<const platform::image::Image>(std::move(*image));
}

std::shared_ptr<const platform::image::Image> KiteIntrinsicImages::cached(Slot slot, const char* single,
                                                                          const char* doubled) {
  std::lock_guard<std::mutex> lock(mu_);
  // Each button owns two adjacent slots, one per density. For example, forward (1) on a 2.0 screen
  // gives 1*2+1 = 3, and close (2) on a 1.0 screen gives 4. A change of the test density therefore
  // never returns an image of the wrong size.
  const int index = static_cast<int>(slot) * 2 + (screenDensity() == 1.0 ? 0 : 1);
  // A failed decode leaves the slot null, so the next call tries the decode again instead of
  // caching the failure.
  if (!images_[index]) images_[index] = createImageFromEncoding(chooseImageOrDoubleDensityImage(single, doubled));
  return images_[index];
}

std::shared_ptr<const platform::image::Image> KiteIntrinsicImages::browserBackButton() {
  return cached(Slot::back, kBack1, kBack2);
}
std::shared_ptr<const platform::image::Image> KiteIntrinsicImages::browserForwardButton() {
  return cached(Slot::forward, kForward1, kForward2);
}
std::shared_ptr<const platform::image::Image> KiteIntrinsicImages::closeButton() {
  return cached(Slot::close, kClose1, kClose2);
}
