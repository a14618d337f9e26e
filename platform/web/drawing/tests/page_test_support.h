// What the page drawing tests share: pictures for the pages they serve, and
// a delegate that notes when a load has ended.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/image/image.h"
#include "platform/web/web_view.h"

namespace web_test_pages {

inline std::string solidPng(int width, int height, int r, int g, int b) {
  platform::image::Image img;
  img.width = width;
  img.height = height;
  img.hasAlpha = true;
  img.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = static_cast<std::uint8_t>(r);
    img.rgba[i + 1] = static_cast<std::uint8_t>(g);
    img.rgba[i + 2] = static_cast<std::uint8_t>(b);
    img.rgba[i + 3] = 255;
  }
  // The encoder writes files only; the copy goes as soon as it is read.
  const auto path = std::filesystem::temp_directory_path() / ("solid_png_" + std::to_string(::getpid()) + ".png");
  if (!platform::image::writePng(path, img)) return {};
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(path);
  return bytes;
}

// A load has ended, finished or failed.
struct LoadEnded : platform::web::WebViewDelegate {
  bool ended = false;
  void webViewDidFinishLoad(platform::web::WebView&) override { ended = true; }
  void webViewDidFailLoadWithError(platform::web::WebView&, const platform::Error&) override { ended = true; }
};

}  // namespace web_test_pages
