/*
 * Turns picture bytes into Image values and writes Images back to files. decode chooses a reader
 * by the leading signature bytes. Each reader checks the size against the caps before it allocates
 * pixels, and then setAlphaForm brings the result to the straight or premultiplied form the
 * options ask for. load reads a file under a byte cap derived from the pixel cap. It first asks a
 * shared Prefetch for a result that prefetch queued under a key of the options and the path. The
 * writers unpremultiply a copy before encoding, because the file formats store straight alpha.
 */
#include "platform/image/image.h"

#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>

#include "platform/image/image_readers.h"
#include "platform/runloop/prefetch.h"

namespace platform::image {
namespace {

void setError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// The caller's maxPixels can lower kMaxPixels but never raise it. A 16384 x 16384 picture passes
// both side checks, but its 268435456 pixels exceed the default 33554432, so it is refused.
bool sizeOk(long w, long h, long long maxPixels = kMaxPixels) {
  return w > 0 && h > 0 && w <= kMaxDimension && h <= kMaxDimension &&
         static_cast<long long>(w) * h <= std::min(maxPixels, kMaxPixels);
}

std::optional<Image> decodePng(const std::uint8_t* data, std::size_t size, long long maxPixels, std::string* error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  // libpng's simplified API works in two steps: begin reads only the header, so the size check
  // below runs before any pixel buffer exists.
  if (!png_image_begin_read_from_memory(&png, data, size)) {
    setError(error, std::string("png: ") + png.message);
    return std::nullopt;
  }
  if (!sizeOk(png.width, png.height, maxPixels)) {
    // finish is never called on this path, so the state that begin allocated is freed here.
    png_image_free(&png);
    setError(error, "png: picture size out of range");
    return std::nullopt;
  }
  Image img;
  img.width = static_cast<int>(png.width);
  img.height = static_cast<int>(png.height);
  // hasAlpha and grey are read from the file's own format before that field is overwritten with
  // the RGBA output format.
  img.hasAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  img.grey = (png.format & PNG_FORMAT_FLAG_COLOR) == 0;
  png.format = PNG_FORMAT_RGBA;
  img.rgba.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, img.rgba.data(), 0, nullptr)) {
    setError(error, std::string("png: ") + png.message);
    png_image_free(&png);
    return std::nullopt;
  }
  return img;
}

// libtiff reads from memory through these.
struct MemFile {
  // Borrowed bytes; they must outlive the TIFF handle that reads through them.
  const std::uint8_t* data;
  toff_t size;
  toff_t pos;
};

tmsize_t memRead(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<MemFile*>(h);
  // Copies at most what is left past pos and returns the count. A return of 0 at or past the end
  // tells libtiff the data has ended.
  if (n <= 0 || m->pos >= m->size) return 0;
  toff_t left = m->size - m->pos;
  toff_t take = std::min<toff_t>(left, static_cast<toff_t>(n));
  std::memcpy(buf, m->data + m->pos, take);
  m->pos += take;
  return static_cast<tmsize_t>(take);
}
// The handle is opened read-only, so a write reports 0 bytes. memMap also declines, so libtiff
// reads everything through memRead.
tmsize_t memWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t memSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemFile*>(h);
  toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : m->size;
  m->pos = base + off;
  return m->pos;
}
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemFile*>(h)->size; }
int memMap(thandle_t, void**, toff_t*) { return 0; }
void memUnmap(thandle_t, void*, toff_t) {}

// libtiff's handlers are process-wide, but this message is per thread, so decodes on prefetch
// threads keep their own text.
thread_local std::string tiffMessage;
void tiffErrorHandler(const char* module, const char* fmt, va_list ap) {
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  tiffMessage = std::string(module ? module : "tiff") + ": " + buf;
}
void tiffQuiet(const char*, const char*, va_list) {}

std::optional<Image> decodeTiff(const std::uint8_t* data, std::size_t size, long long maxPixels, std::string* error) {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(tiffErrorHandler);
    TIFFSetWarningHandler(tiffQuiet);
  });
  // Cleared on each decode so that a message left from an earlier file on this thread is not
  // reported.
  tiffMessage.clear();
  MemFile mem{data, static_cast<toff_t>(size), 0};
  TIFF* tif = TIFFClientOpen("memory", "rm", &mem, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
  if (!tif) {
    setError(error, "tiff: " + (tiffMessage.empty() ? std::string("cannot open") : tiffMessage));
    return std::nullopt;
  }
  std::uint32_t w = 0, h = 0;
  std::uint16_t spp = 1, photometric = PHOTOMETRIC_RGB, extraCount = 0;
  std::uint16_t* extra = nullptr;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  // Absent tags leave the defaulted fields at libtiff's defaults. A missing width or height stays
  // 0, which sizeOk refuses.
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  if (!sizeOk(w, h, maxPixels)) {
    TIFFClose(tif);
    setError(error, "tiff: picture size out of range");
    return std::nullopt;
  }
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(w) * h);
  char emsg[1024] = "";
  // TIFFRGBAImageOK writes into emsg when the layout cannot be read as RGBA. Otherwise the
  // handler's text from a failed read is used.
  if (!TIFFRGBAImageOK(tif, emsg) ||
      !TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
    TIFFClose(tif);
    setError(error, std::string("tiff: ") + (emsg[0] ? emsg : tiffMessage.c_str()));
    return std::nullopt;
  }
  TIFFClose(tif);
  Image img;
  img.width = static_cast<int>(w);
  img.height = static_cast<int>(h);
  // Any extra sample at all is taken to be alpha.
  img.hasAlpha = extraCount > 0;
  img.grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  img.rgba.resize(raster.size() * 4);
  for (std::size_t i = 0; i < raster.size(); ++i) {
    std::uint32_t p = raster[i];
    img.rgba[i * 4 + 0] = static_cast<std::uint8_t>(TIFFGetR(p));
    img.rgba[i * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(p));
    img.rgba[i * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(p));
    img.rgba[i * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(p));
  }
  // The RGBA reader hands back associated (premultiplied) alpha.
  img.premultiplied = img.hasAlpha;
  return img;
}

// a * b / 255 rounded to the nearest value: 255 * 128 gives (32640 + 127) / 255 = 128.
std::uint8_t mulDiv255(unsigned a, unsigned b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

}  // namespace

// Alpha 255 leaves the colour unchanged, and alpha 0 turns it black.
void premultiplyPixels(std::uint8_t* rgba, std::size_t count) {
  for (std::size_t i = 0; i < count * 4; i += 4) {
    unsigned a = rgba[i + 3];
    for (int c = 0; c < 3; ++c) rgba[i + c] = mulDiv255(rgba[i + c], a);
  }
}

void premultiply(Image& image) {
  if (image.premultiplied) return;
  premultiplyPixels(image.rgba.data(), image.rgba.size() / 4);
  image.premultiplied = true;
}

void unpremultiply(Image& image) {
  if (!image.premultiplied) return;
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    unsigned a = image.rgba[i + 3];
    // Alpha 0 is skipped because it has no colour to recover, and 255 because that colour is
    // already straight. Other values divide with rounding: colour 100 at alpha 128 gives (25500 +
    // 64) / 128 = 199. The clamp catches colour values above alpha.
    if (a == 0 || a == 255) continue;
    for (int c = 0; c < 3; ++c)
      image.rgba[i + c] = static_cast<std::uint8_t>(std::min(255u, (image.rgba[i + c] * 255u + a / 2) / a));
  }
  image.premultiplied = false;
}

namespace {

bool isGif(const std::uint8_t* data, std::size_t size) {
  return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

void setAlphaForm(Image& img, const DecodeOptions& options) {
  if (options.premultiply)
    premultiply(img);
  else
    unpremultiply(img);
}

}  // namespace

std::optional<Animation> decodeAnimation(const std::uint8_t* data, std::size_t size, const DecodeOptions& options,
                                         std::string* error) {
  // For a GIF, kMaxFrames frames are decoded. Any other picture goes through decode and becomes a
  // single frame with a delay of 0.
  if (data && isGif(data, size)) {
    auto anim = readers::decodeGif(data, size, options.maxPixels, kMaxFrames, error);
    if (anim)
      for (Image& frame : anim->frames) setAlphaForm(frame, options);
    return anim;
  }
  auto img = decode(data, size, options, error);
  if (!img) return std::nullopt;
  Animation one;
  one.frames.push_back(std::move(*img));
  one.delaysMs.push_back(0);
  return one;
}

std::optional<Image> decode(const std::uint8_t* data, std::size_t size, const DecodeOptions& options,
                            std::string* error) {
  static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::optional<Image> img;
  // The signature tests below read up to 8 bytes, so shorter input is refused before any of them
  // runs.
  if (!data || size < 8) {
    setError(error, "image: too short");
    return std::nullopt;
  }
  if (isGif(data, size)) {
    // A frame limit of 1 asks the GIF reader for the first frame only.
    auto anim = readers::decodeGif(data, size, options.maxPixels, 1, error);
    if (!anim) return std::nullopt;
    img = std::move(anim->frames.front());
  } else if (data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff) {
    img = readers::decodeJpeg(data, size, options.maxPixels, error);
  } else if (std::memcmp(data, kPng, 8) == 0) {
    img = decodePng(data, size, options.maxPixels, error);
  } else if ((data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0) ||
             (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42)) {
    img = decodeTiff(data, size, options.maxPixels, error);
  } else {
    setError(error, "image: unknown format");
    return std::nullopt;
  }
  if (img) setAlphaForm(*img, options);
  return img;
}

namespace {

struct Loaded {
  std::optional<Image> image;
  std::string error;
};

// No picture file within the pixel cap is larger than this: 16 bytes a pixel
// (uncompressed 16-bit RGBA with room to spare) and a megabyte of the rest.
std::uintmax_t fileCap(const DecodeOptions& options) {
  // With the default cap this is 33554432 * 16 + 1048576 = 537919488 bytes.
  return static_cast<std::uintmax_t>(std::min(options.maxPixels, kMaxPixels)) * 16 + (1u << 20);
}

std::optional<Image> loadNow(const std::filesystem::path& path, const DecodeOptions& options, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    setError(error, "image: cannot open " + path.string());
    return std::nullopt;
  }
  const std::uintmax_t cap = fileCap(options);
  // A file whose length is known is read in one go; anything else (a pipe) as a stream.
  std::vector<std::uint8_t> bytes;
  std::error_code ec;
  // A path that is not a regular file, or one whose size cannot be read, gets size 0 and takes the
  // streaming path below.
  const auto size = std::filesystem::is_regular_file(path, ec) ? std::filesystem::file_size(path, ec) : 0;
  if (!ec && size > cap) {
    setError(error, "image: " + path.string() + " is too large for a picture");
    return std::nullopt;
  }
  if (!ec && size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // Shrinks to what was actually read, in case the file came up shorter than its reported size.
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  } else {
    char chunk[65536];
    // The last, partial chunk makes read fail, but gcount still reports its bytes. The next read
    // then yields 0 and the loop ends.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
      bytes.insert(bytes.end(), chunk, chunk + in.gcount());
      // The cap is checked after each chunk, so a stream stops growing no more than one chunk past
      // the cap.
      if (bytes.size() > cap) {
        setError(error, "image: " + path.string() + " is too large for a picture");
        return std::nullopt;
      }
    }
  }
  return decode(bytes.data(), bytes.size(), options, error);
}

std::string prefetchKey(const std::filesystem::path& path, const DecodeOptions& options) {
  // For example, "s33554432:" followed by the path. A load with a different premultiply setting or
  // cap misses a prefetched entry and decodes the file itself.
  return (options.premultiply ? "p" : "s") + std::to_string(options.maxPixels) + ":" + path.string();
}

// A few pictures ahead of the caller: decoded memory waiting is memory the
// caller would otherwise have reused from the picture before.
constexpr size_t kDecodedAhead = 6;

platform::Prefetch<Loaded>& prefetched() {
  // A function-local static, so it is built on first use.
  static platform::Prefetch<Loaded> p(kDecodedAhead);
  return p;
}

}  // namespace

std::optional<Image> load(const std::filesystem::path& path, const DecodeOptions& options, std::string* error) {
  if (std::optional<Loaded> ahead = prefetched().take(prefetchKey(path, options))) {
    // A prefetched failure carries its message along, so it reads the same as a failure decoded
    // here.
    if (!ahead->image) setError(error, ahead->error);
    return std::move(ahead->image);
  }
  return loadNow(path, options, error);
}

void prefetch(const std::vector<std::filesystem::path>& paths, const DecodeOptions& options, int threads) {
  std::vector<std::pair<std::string, platform::Prefetch<Loaded>::Work>> jobs;
  jobs.reserve(paths.size());
  for (const std::filesystem::path& path : paths) {
    // path and options are captured by value because the job runs later on a helper thread.
    jobs.emplace_back(prefetchKey(path, options), [path, options] {
      Loaded l;
      l.image = loadNow(path, options, &l.error);
      return l;
    });
  }
  prefetched().start(std::move(jobs), threads);
}

// An empty job list starts only the threads.
void startPrefetchThreads(int threads) { prefetched().start({}, threads); }

void dropPrefetched() { prefetched().drop(); }

bool writePng(const std::filesystem::path& path, const Image& image) {
  // Refuses an image whose buffer does not match its size.
  if (!sizeOk(image.width, image.height) ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return false;
  // A copy, so the caller's image keeps its alpha form.
  Image straight = image;
  unpremultiply(straight);
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgb;
  const void* rows = straight.rgba.data();
  if (!image.hasAlpha) {  // opaque pictures are written without an alpha channel
    png.format = PNG_FORMAT_RGB;
    rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    for (std::size_t i = 0, n = rgb.size() / 3; i < n; ++i)
      for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = straight.rgba[i * 4 + c];
    rows = rgb.data();
  }
  // A row stride of 0 lets libpng derive tight rows from the width and format.
  int ok = png_image_write_to_file(&png, path.c_str(), 0, rows, 0, nullptr);
  png_image_free(&png);
  return ok != 0;
}

bool writeTiff(const std::filesystem::path& path, const Image& image) {
  if (!sizeOk(image.width, image.height) ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return false;
  Image straight = image;
  unpremultiply(straight);
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  const std::uint16_t spp = image.hasAlpha ? 4 : 3;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.height));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
  if (spp == 4) {
    // Unassociated alpha matches the straight copy being written.
    std::uint16_t kind = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width) * spp);
  bool ok = true;
  for (int y = 0; y < image.height && ok; ++y) {
    const std::uint8_t* src = straight.pixel(0, y);
    for (int x = 0; x < image.width; ++x)
      for (int c = 0; c < spp; ++c) row[static_cast<std::size_t>(x) * spp + c] = src[x * 4 + c];
    // TIFFWriteScanline returns -1 on failure, and the loop stops at the first row that fails.
    ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) >= 0;
  }
  TIFFClose(tif);
  return ok;
}

}  // namespace platform::image
