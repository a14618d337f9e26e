// JPEG (libjpeg-turbo) and GIF (giflib) readers: what web pages show.
#include <gif_lib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "platform/image/image.h"
#include "platform/image/image_readers.h"

namespace platform::image::readers {
namespace {

// True only for a positive size with each side within kMaxDimension and an area within the smaller
// of the caller's cap and kMaxPixels; the width is widened to long long before multiplying so the
// area cannot overflow. Example: 512 x 512 = 262144 against a cap of 65536 is refused.
bool fits(long w, long h, long long maxPixels) {
  return w > 0 && h > 0 && w <= kMaxDimension && h <= kMaxDimension && static_cast<long long>(w) * h <= std::min(maxPixels, kMaxPixels);
}

// --- JPEG --------------------------------------------------------------------------

struct JpegError {
  // Must stay the first member: libjpeg holds a pointer to it, and the handlers cast that pointer
  // back to the whole JpegError.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Installed as error_exit, so libjpeg calls it on a fatal error; it formats the text into message
// and jumps back to the setjmp in decodeJpeg, never returning to libjpeg.
void jpegFail(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  cinfo->err->format_message(cinfo, e->message);
  std::longjmp(e->jump, 1);
}
// Drops warnings and trace output, so a recoverable problem such as data ending early lets libjpeg
// carry on silently instead of failing.
void jpegQuiet(j_common_ptr, int) {}

// A progressive file of very many scans takes long to decode for little
// picture; past this many it is refused.
constexpr int kMaxJpegScans = 256;
// Called by libjpeg as it works; once the decoder reads past the 256th scan it aborts through the
// same jump as a fatal error, with its own message.
void jpegProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->is_decompressor && d->input_scan_number > kMaxJpegScans) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    std::snprintf(e->message, sizeof e->message, "too many scans");
    std::longjmp(e->jump, 1);
  }
}

}  // namespace

std::optional<Image> decodeJpeg(const std::uint8_t* data, std::size_t size, long long maxPixels, std::string* error) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  jpeg_progress_mgr progress;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  err.mgr.emit_message = jpegQuiet;
  // An empty message makes the failure report fall back to "bad file".
  err.message[0] = 0;
  // Everything the jump crosses lives outside the setjmp scope.
  Image* volatile out = new Image;
  // setjmp returns zero on the first pass and nonzero when jpegFail or jpegProgress jumps back;
  // the decoder and the half-built image are then released and nothing is returned.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    delete out;
    if (error) *error = std::string("jpeg: ") + (err.message[0] ? err.message : "bad file");
    return std::nullopt;
  }
  jpeg_create_decompress(&cinfo);
  progress.progress_monitor = jpegProgress;
  cinfo.progress = &progress;
  // Reads straight from the caller's buffer, which must stay valid until decoding ends.
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  // TRUE makes a stream with tables but no image a fatal error.
  jpeg_read_header(&cinfo, TRUE);
  // Checked after the header but before jpeg_start_decompress, so an oversized picture is refused
  // before any pixel memory is allocated.
  if (!fits(cinfo.image_width, cinfo.image_height, maxPixels)) {
    jpeg_destroy_decompress(&cinfo);
    delete out;
    if (error) *error = "jpeg: picture size out of range";
    return std::nullopt;
  }
  // Four-channel files are read as raw CMYK and turned into RGB below; all others, grey included,
  // come out as 4-byte RGBA rows that fit the image buffer directly.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  out->grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  // Every byte starts at 255, so alpha is opaque whatever the decoder writes.
  out->rgba.assign(static_cast<std::size_t>(out->width) * out->height * 4, 255);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Each scanline is decoded in place into its row of the image buffer.
    JSAMPROW row = out->pixel(0, static_cast<int>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  // Each pixel becomes (255 - ink) x (255 - black) / 255 per channel. Example: uninverted c=0,
  // m=255, y=255, k=0 gives 255, 0, 0, red; the product is at most 65025, so unsigned cannot
  // overflow.
  if (cmyk) {
    // Adobe's files store CMYK inverted: each channel is already 255 - ink.
    const bool inverted = cinfo.saw_Adobe_marker;
    for (std::size_t i = 0; i < out->rgba.size(); i += 4) {
      std::uint8_t* p = &out->rgba[i];
      unsigned c = p[0], m = p[1], y = p[2], k = p[3];
      if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      p[0] = static_cast<std::uint8_t>(c * k / 255);
      p[1] = static_cast<std::uint8_t>(m * k / 255);
      p[2] = static_cast<std::uint8_t>(y * k / 255);
      // The fourth byte held black, so alpha is set opaque here.
      p[3] = 255;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  // The image is moved out of the heap object, which is then freed.
  std::optional<Image> result(std::move(*out));
  delete out;
  return result;
}

// --- GIF -----------------------------------------------------------------------------

namespace {

struct GifSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
};

// giflib's input callback: copies up to n bytes from the cursor and returns how many, fewer at the
// end of the buffer. Example: size 100, at 95, n 10 gives 5; a negative n copies nothing.
int gifRead(GifFileType* gif, GifByteType* buf, int n) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(std::max(n, 0)), src->size - src->at);
  std::memcpy(buf, src->data + src->at, take);
  src->at += take;
  return static_cast<int>(take);
}

// Closes the giflib handle on every return from decodeGif; a null handle, left when opening fails,
// is skipped.
struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int e = 0;
    if (gif) DGifCloseFile(gif, &e);
  }
};

}  // namespace

std::optional<Animation> decodeGif(const std::uint8_t* data, std::size_t size, long long maxPixels, std::size_t maxFrames,
                                   std::string* error) {
  // giflib keeps a pointer to src as UserData; closer, declared after it, is destroyed first, so
  // the handle never outlives it.
  GifSource src{data, size};
  int code = 0;
  GifFileType* gif = DGifOpen(&src, gifRead, &code);
  GifCloser closer{gif};
  if (!gif) {
    // GifErrorString may give null for an unknown code, hence the fallback text.
    if (error) *error = std::string("gif: ") + (GifErrorString(code) ? GifErrorString(code) : "cannot open");
    return std::nullopt;
  }
  const int width = gif->SWidth, height = gif->SHeight;
  if (!fits(width, height, maxPixels)) {
    if (error) *error = "gif: picture size out of range";
    return std::nullopt;
  }
  const long long framePixels = static_cast<long long>(width) * height;
  const long long cap = std::min(maxPixels, kMaxPixels);
  Animation anim;
  // The canvas starts transparent black; previous holds a snapshot only for frames that restore
  // the previous picture.
  std::vector<std::uint8_t> canvas(static_cast<std::size_t>(framePixels) * 4, 0), previous;
  std::vector<GifByteType> line;
  // Applies to the next image only; it is reset after each image is drawn.
  GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, 0, NO_TRANSPARENT_COLOR};
  bool failed = false;
  std::string why;
  // Any record error sets failed and ends the loop; frames read so far are still returned, and why
  // only matters when there are none.
  for (bool done = false; !done && !failed;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
      failed = true;
      why = "truncated";
      break;
    }
    switch (type) {
      case EXTENSION_RECORD_TYPE: {
        int ext = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &ext, &block) == GIF_ERROR) {
          failed = true;
          break;
        }
        bool netscape = false;
        // Each sub-block starts with its length byte; giflib sets block to null after the last
        // one.
        for (int n = 0; block; ++n) {
          if (ext == GRAPHICS_EXT_FUNC_CODE && n == 0) DGifExtensionToGCB(block[0], block + 1, &gcb);
          // A NETSCAPE2.0 application block marks the next sub-block as the loop count: id 1, then
          // a little-endian 16-bit count. Example: bytes 3, 1, 3, 0 give loops = 3.
          if (ext == APPLICATION_EXT_FUNC_CODE && n == 0 && block[0] >= 11 && std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0)
            netscape = true;
          else if (netscape && n == 1 && block[0] >= 3 && block[1] == 1)
            anim.loops = block[2] | (block[3] << 8);
          if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
            failed = true;
            break;
          }
        }
        break;
      }
      case IMAGE_DESC_RECORD_TYPE: {
        if (DGifGetImageDesc(gif) == GIF_ERROR) {
          failed = true;
          break;
        }
        const GifImageDesc& d = gif->Image;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        // A frame may be larger than the screen, up to four times its area, and is clipped when
        // drawn.
        if (d.Width <= 0 || d.Height <= 0 || d.Width > kMaxDimension || d.Height > kMaxDimension ||
            static_cast<long long>(d.Width) * d.Height > std::max(framePixels, 1LL) * 4) {
          failed = true;
          why = "frame size out of range";
          break;
        }
        // Frames are kept while their total pixels stay within the cap and their number below
        // maxFrames. Example: a 16 x 16 screen with a cap of 2560 keeps 10 frames, since 11 x 256
        // = 2816 is over.
        if (static_cast<long long>(anim.frames.size() + 1) * framePixels > cap || anim.frames.size() >= maxFrames) {
          // The animation stops at the last frame within the caps.
          done = true;
          break;
        }
        // The canvas is copied before drawing so it can be put back after this frame.
        if (gcb.DisposalMode == DISPOSE_PREVIOUS) previous = canvas;
        line.resize(static_cast<std::size_t>(d.Width));
        // Interlaced files give rows in four passes.
        static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        std::vector<int> order;
        order.reserve(static_cast<std::size_t>(d.Height));
        // Maps each line in file order to its row. Example for 9 rows: 0, 8, then 4, then 2, 6,
        // then 1, 3, 5, 7.
        if (d.Interlace)
          for (int pass = 0; pass < 4; ++pass)
            for (int y = kStart[pass]; y < d.Height; y += kStep[pass]) order.push_back(y);
        else
          for (int y = 0; y < d.Height; ++y) order.push_back(y);
        for (int y : order) {
          // On error the loop stops, but the frame is still kept with the rows drawn so far, and
          // failed then ends decoding.
          if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) {
            // A cut-off frame shows the rows it has.
            failed = true;
            why = "truncated";
            break;
          }
          const int cy = d.Top + y;
          if (cy < 0 || cy >= height) continue;
          for (int x = 0; x < d.Width; ++x) {
            const int cx = d.Left + x;
            if (cx < 0 || cx >= width) continue;
            const int index = line[static_cast<std::size_t>(x)];
            // A transparent index, a missing palette or an index past the palette leaves the
            // canvas pixel as it was, showing what is underneath.
            if (index == gcb.TransparentColor || !map || index >= map->ColorCount) continue;
            std::uint8_t* p = &canvas[(static_cast<std::size_t>(cy) * width + cx) * 4];
            p[0] = map->Colors[index].Red;
            p[1] = map->Colors[index].Green;
            p[2] = map->Colors[index].Blue;
            p[3] = 255;
          }
        }
        Image frame;
        frame.width = width;
        frame.height = height;
        frame.hasAlpha = true;
        // Every frame is a full-screen copy of the canvas as composed so far.
        frame.rgba = canvas;
        anim.frames.push_back(std::move(frame));
        // Browsers show frames of no (or almost no) delay for a tenth of a second.
        anim.delaysMs.push_back(gcb.DelayTime <= 1 ? 100 : gcb.DelayTime * 10);
        // What the next frame is drawn over.
        if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
          // The frame's rectangle, clipped to the screen, is cleared to transparent black, not to
          // a background colour.
          for (int y = std::max(0, d.Top); y < std::min(height, d.Top + d.Height); ++y)
            for (int x = std::max(0, d.Left); x < std::min(width, d.Left + d.Width); ++x)
              std::memset(&canvas[(static_cast<std::size_t>(y) * width + x) * 4], 0, 4);
        } else if (gcb.DisposalMode == DISPOSE_PREVIOUS && !previous.empty()) {
          // Swapping puts the snapshot back without copying; the drawn canvas left in previous is
          // overwritten at the next snapshot.
          canvas.swap(previous);
        }
        gcb = GraphicsControlBlock{DISPOSE_DO_NOT, false, 0, NO_TRANSPARENT_COLOR};
        break;
      }
      case TERMINATE_RECORD_TYPE:
        done = true;
        break;
      default:
        break;
    }
  }
  // Nothing drawn: the reason is why, or "no picture" when no error was recorded.
  if (anim.frames.empty()) {
    if (error) *error = "gif: " + (why.empty() ? std::string("no picture") : why);
    return std::nullopt;
  }
  return anim;
}

}  // namespace platform::image::readers
