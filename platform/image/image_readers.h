#pragma once
// The format readers behind decode() (within the library).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/image/image.h"

namespace platform::image::readers {

std::optional<Image> decodeJpeg(const std::uint8_t* data, std::size_t size, long long maxPixels, std::string* error);
std::optional<Animation> decodeGif(const std::uint8_t* data, std::size_t size, long long maxPixels, std::size_t maxFrames,
                                   std::string* error);

}  // namespace platform::image::readers
