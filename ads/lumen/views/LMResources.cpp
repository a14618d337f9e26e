/*
 * Carries four button pictures as Base64 PNG text. pngBytes picks a text by name and decodes it to
 * raw bytes; the local decoded helper turns those bytes into an image, and each public accessor
 * keeps its result in a function-local static.
 */
#include "ads/lumen/views/LMResources.h"

#include "ads/lumen/core/LMBase64.h"

namespace {

// The bundle generator's pictures (bundle/gen/lumen_art.cpp), as Base64 text of their PNG files.
const char* const kBackButton =
    "iVBORw0KGgoAAAANSUhEUgAAAAgAAAAKCAMAAAC+Ge+yAAAAIVBMVEUAAAD////////////////////////////////////////P"
    "Iev5AAAAC3RSTlMANRGR/AFe6v8yxjDfWTkAAAAqSURBVHjaY2CAAEYIxcTMAqJY2dg5OIA0JxcHEIBEOVAZcCkkxQjtYAMBMaIB"
    "IRQre40AAAAASUVORK5CYII=";
const char* const kBackButtonDisabled =
    "iVBORw0KGgoAAAANSUhEUgAAAAgAAAAKCAMAAAC+Ge+yAAAAHlBMVEUAAAD///////////////////////////////////8kfJuV"
    "AAAACnRSTlMAEgYzWCFSWRFF5QgM4AAAACpJREFUeNpjYIAARgjFxMwCplnZ2NmBFAcnOxCARNlRGXApJMVI2kEGAgAqwAD5QN7L"
    "DwAAAABJRU5ErkJggg==";
const char* const kForwardButton =
    "iVBORw0KGgoAAAANSUhEUgAAAAgAAAAKCAMAAAC+Ge+yAAAAIVBMVEX///8AAAD///////////////////////////////////9O"
    "JJCoAAAAC3RSTlM1AP6iFf/ubwPNOXjtoEQAAAArSURBVHjaY2BghAAGJmYWCIOVlY2dA8JgZeXkgjJYgfKoDKgUVDFcO8xAAC6W"
    "AQWTKtkKAAAAAElFTkSuQmCC";
const char* const kForwardButtonDisabled =
    "iVBORw0KGgoAAAANSUhEUgAAAAgAAAAKCAMAAAC+Ge+yAAAAHlBMVEX///8AAAD////////////////////////////////5kORP"
    "AAAACnRSTlMSAFk5B1MnAUgUW4IosgAAACpJREFUeNpjYGCEAAYmZhYog4mVjR3CYGLi4IQymIDyqAyoFEwxTDvMQAAgugC5DryA"
    "MwAAAABJRU5ErkJggg==";

// Matching is exact and case-sensitive; any other name gives null, which pngBytes turns into an
// empty result.
const char* encodedPicture(const std::string& name) {
  if (name == "backButton") return kBackButton;
  if (name == "backButtonDisabled") return kBackButtonDisabled;
  if (name == "forwardButton") return kForwardButton;
  if (name == "forwardButtonDisabled") return kForwardButtonDisabled;
  return nullptr;
}

std::shared_ptr<const platform::image::Image> decoded(const char* name) {
  const std::string png = LMResources::pngBytes(name);
  auto image = platform::image::decode(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
  // An empty or undecodable byte string gives a null pointer, and the calling accessor's static
  // then keeps that null for the rest of the process.
  return image ? std::make_shared<const platform::image::Image>(std::move(*image)) : nullptr;
}

}  // namespace

std::string LMResources::pngBytes(const std::string& name) {
  const char* text = encodedPicture(name);
  if (!text) return {};
  const platform::Data bytes = LMBase64::dataWithBase64String(text);
  // The decoded bytes are copied unchanged into a std::string, which serves only as a byte
  // container.
  return std::string(bytes.begin(), bytes.end());
}

// Each decoded once per process (thread-safe statics) and shared from then on.
std::shared_ptr<const platform::image::Image> LMResources::backButton() {
  static const auto picture = decoded("backButton");
  return picture;
}

std::shared_ptr<const platform::image::Image> LMResources::backButtonDisabled() {
  static const auto picture = decoded("backButtonDisabled");
  return picture;
}

std::shared_ptr<const platform::image::Image> LMResources::forwardButton() {
  static const auto picture = decoded("forwardButton");
  return picture;
}

std::shared_ptr<const platform::image::Image> LMResources::forwardButtonDisabled() {
  static const auto picture = decoded("forwardButtonDisabled");
  return picture;
}
