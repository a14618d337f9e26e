// Draws the frames of the built score as the stage would show them, to look at
// the layout: bundle_preview RESOURCE_DIR OUT_DIR. Text members are set in
// DejaVu Sans; the lane screens are shown scrolled to the middle, once with the
// score sheet up and once with it down.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "game/cast_table.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/property_list.h"

namespace {

struct Entry {
  // Mirrors the order of the score entry array: channel, member, location, drawn size, rotation in
  // degrees, blend percent, and the two flips.
  int channel, member, h, v, w, hgt, rot, blend, flipH, flipV;
};

void drawText(cairo_t* cr, const std::string& text, const game::TextMemberDef& d) {
  // The colour is packed with red in the top byte, then green, blue and alpha in the low byte.
  const unsigned c = d.colour;
  cairo_set_source_rgba(cr, ((c >> 24) & 255) / 255.0, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0,
                        (c & 255) / 255.0);
  // Only the weight follows the member's font name. Any name containing "Bold" selects bold.
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         d.fontName.find("Bold") != std::string::npos ? CAIRO_FONT_WEIGHT_BOLD
                                                                      : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, d.fontSize);
  // naive wrapping at spaces and line breaks
  std::vector<std::string> lines;
  std::string line, word;
  // Appends the pending word to the line if it still fits the member's width. Otherwise the line
  // is closed and the word starts the next one. A word too wide on its own stays alone on its
  // line.
  auto flushWord = [&] {
    std::string trial = line.empty() ? word : line + " " + word;
    cairo_text_extents_t e;
    cairo_text_extents(cr, trial.c_str(), &e);
    if (e.x_advance > d.width && !line.empty()) {
      lines.push_back(line);
      line = word;
    } else {
      line = trial;
    }
    word.clear();
  };
  for (char ch : text) {
    if (ch == ' ') {
      flushWord();
    } else if (ch == '\n') {
      flushWord();
      lines.push_back(line);
      line.clear();
    } else {
      word += ch;
    }
  }
  flushWord();
  lines.push_back(line);
  // Line height is the font size times 1.17, rounded up. For example, a size of 12 gives
  // ceil(14.04) = 15.
  const double lh = std::ceil(d.fontSize * 1.17);
  // A line is drawn while its bottom lies within the box height plus 30 % of a line, so a slightly
  // clipped last line still shows.
  for (size_t i = 0; i < lines.size() && (i + 1) * lh <= d.height + lh * 0.3; ++i) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, lines[i].c_str(), &e);
    double x = 0;
    if (d.alignment == 1) x = (d.width - e.x_advance) / 2;
    if (d.alignment == 2) x = d.width - e.x_advance;
    // The baseline sits 22 % of a line height above the line's bottom edge.
    cairo_move_to(cr, x, (i + 1) * lh - lh * 0.22);
    cairo_show_text(cr, lines[i].c_str());
  }
}

void render(const std::string& dir, const platform::Dictionary& frame, const std::string& out, int stageLeft,
            int scrollV) {
  platform::Bundle bundle{std::filesystem::path(dir)};
  std::vector<Entry> entries;
  for (const auto& [key, e] : frame) {
    const auto& a = e.array();
    entries.push_back(Entry{int(a[0].asInt()), int(a[1].asInt()), int(a[2].asInt()), int(a[3].asInt()),
                            int(a[4].asInt()), int(a[5].asInt()), int(a[6].asInt()), int(a[7].asInt()),
                            int(a[8].asInt()), int(a[9].asInt())});
  }
  // Lower channels are painted first and so lie underneath. The stable sort keeps the plist order
  // for entries on the same channel.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.channel < b.channel; });
  cairo_surface_t* stage = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 480);
  cairo_t* cr = cairo_create(stage);
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  cairo_paint(cr);
  const auto& table = game::castTable();
  for (const Entry& e : entries) {
    if (e.channel >= 298) continue;  // the pause overlay and menu button stay hidden
    if (e.channel >= 19 && e.channel <= 23) continue;  // so do the question overlays
    if (e.channel == 296 || e.channel == 297) continue;  // and the game-over placard
    const game::CastMemberDef& d = table.at(e.member);
    cairo_surface_t* img = nullptr;
    double iw, ih, rx, ry;
    if (d.isText) {
      iw = d.text.width;
      ih = d.text.height;
      img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(iw), int(ih));
      cairo_t* t = cairo_create(img);
      drawText(t, bundle.localizedString(d.text.textKey), d.text);
      cairo_destroy(t);
      // Text is always registered at its integer centre.
      rx = int(iw) / 2;
      ry = int(ih) / 2;
    } else {
      img = cairo_image_surface_create_from_png((dir + "/" + d.bitmap.name + ".png").c_str());
      iw = cairo_image_surface_get_width(img);
      ih = cairo_image_surface_get_height(img);
      rx = d.bitmap.regX;
      ry = d.bitmap.regY;
      // Only the horizontal value is tested for the centre marker before both coordinates are
      // replaced.
      if (rx == game::kCentreRegistration) {
        rx = int(iw) / 2;
        ry = int(ih) / 2;
      }
    }
    // A size of 0 draws the picture at its own width or height.
    const double w = e.w > 0 ? e.w : iw, h = e.hgt > 0 ? e.hgt : ih;
    int v = e.v;
    // Only channels 76 to 292, minus 90 to 92, move with the sheet scroll.
    if (e.channel >= 76 && e.channel <= 292 && !(e.channel >= 90 && e.channel <= 92)) v += scrollV;
    cairo_save(cr);
    // Reading the transforms from the bottom up: the registration point is moved to the origin,
    // the picture is scaled to its drawn size (negative for a flip), rotated about that point, and
    // then placed at the stage location less the stage's left edge.
    cairo_translate(cr, e.h - stageLeft, v);
    cairo_rotate(cr, e.rot * M_PI / 180);
    cairo_scale(cr, (e.flipH ? -1 : 1) * w / iw, (e.flipV ? -1 : 1) * h / ih);
    cairo_translate(cr, -rx, -ry);
    cairo_set_source_surface(cr, img, 0, 0);
    // The blend is a percentage, so 100 paints fully opaque and 0 leaves nothing.
    cairo_paint_with_alpha(cr, e.blend / 100.0);
    cairo_restore(cr);
    cairo_surface_destroy(img);
  }
  if (stageLeft > 0) {  // a rack of pins where the game puts them
    const double spotX[10] = {180, 126, 234, 72, 180, 288, 18, 126, 234, 342};
    const double spotZ[10] = {6180, 6274, 6274, 6368, 6368, 6368, 6446, 6446, 6446, 6446};
    cairo_surface_t* pin = cairo_image_surface_create_from_png((dir + "/standing_pin.png").c_str());
    const int pw = cairo_image_surface_get_width(pin), ph = cairo_image_surface_get_height(pin);
    // Painted from the last spot to the first, so spots with a smaller row, higher on the stage,
    // go under the spots painted over them.
    for (int i = 9; i >= 0; --i) {
      // Example: spot 0 at z 6180 gives 143 - 280 / 70 = row 139. Its x is 180, so the offset term
      // is 0 and x = 240.
      const int row = 143 - int(spotZ[i] - 5900) / 70;
      // Spread grows with the row. Spot 1 (x 126, z 6274) gives row 143 - 374 / 70 = 138, then
      // (42090 - 20000) / 100 = 220, and 220 * -54 / 1000 = -11 in integer division, so x = 229.
      const int x = ((305 * row - 20000) / 100 * int(spotX[i] - 180)) / 1000 + 240;
      cairo_set_source_surface(cr, pin, x - stageLeft - pw / 2, row - ph / 2);
      cairo_paint(cr);
    }
    cairo_surface_destroy(pin);
    // the bowler's hands raised, as when aiming
    cairo_surface_t* hands = cairo_image_surface_create_from_png((dir + "/Red_ballhand.png").c_str());
    // The hands picture is placed by its top-left corner, not a registration point.
    cairo_set_source_surface(cr, hands, 240 - stageLeft - 90, 480 - 162);
    cairo_paint(cr);
    cairo_surface_destroy(hands);
  }
  // The stage is written out before the context and surface are released.
  cairo_surface_write_to_png(stage, out.c_str());
  cairo_destroy(cr);
  cairo_surface_destroy(stage);
}

}  // namespace

// bundle_preview --sheet RESOURCE_DIR OUT.png NAME...: the named pictures side by side on a grey ground.
int contactSheet(int argc, char** argv) {
  const std::string dir = argv[2];
  std::vector<cairo_surface_t*> pics;
  // Arguments 0 to 3 are the program, the flag, the directory and the output, so picture names
  // start at index 4.
  for (int i = 4; i < argc; ++i) pics.push_back(cairo_image_surface_create_from_png((dir + "/" + argv[i] + ".png").c_str()));
  int w = 0, h = 0, rowW = 0, rowH = 0;
  for (cairo_surface_t* p : pics) {
    // Each cell is the picture plus a 3-pixel margin on every side.
    const int pw = cairo_image_surface_get_width(p) + 6, ph = cairo_image_surface_get_height(p) + 6;
    // Rows wrap when the next cell would pass 960 pixels. For example, cells of 506 and 476 make
    // 982, so the second starts a new row. This pass only measures. The next one repeats the same
    // wrapping to paint.
    if (rowW + pw > 960) {
      w = std::max(w, rowW);
      h += rowH;
      rowW = 0;
      rowH = 0;
    }
    rowW += pw;
    rowH = std::max(rowH, ph);
  }
  w = std::max(w, rowW);
  h += rowH;
  // With no names given, both sizes stay 0 and a 1 x 1 sheet is made.
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(w, 1), std::max(h, 1));
  cairo_t* cr = cairo_create(out);
  cairo_set_source_rgb(cr, 0.45, 0.5, 0.45);
  cairo_paint(cr);
  int x = 0, y = 0;
  rowH = 0;
  for (cairo_surface_t* p : pics) {
    const int pw = cairo_image_surface_get_width(p) + 6, ph = cairo_image_surface_get_height(p) + 6;
    if (x + pw > 960) {
      x = 0;
      y += rowH;
      rowH = 0;
    }
    cairo_set_source_surface(cr, p, x + 3, y + 3);
    cairo_paint(cr);
    x += pw;
    rowH = std::max(rowH, ph);
    // Each picture is released right after it is painted, so the list holds dangling pointers once
    // the loop ends.
    cairo_surface_destroy(p);
  }
  cairo_surface_write_to_png(out, argv[3]);
  cairo_destroy(cr);
  cairo_surface_destroy(out);
  return 0;
}

int main(int argc, char** argv) {
  // The sheet mode is chosen first, and needs at least one argument after the output path.
  if (argc >= 4 && std::string(argv[1]) == "--sheet") return contactSheet(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s RESOURCE_DIR OUT_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1], out = argv[2];
  const auto score = platform::plist::readFile(dir + "/score.plist");
  // A missing or unreadable score.plist ends the run with status 1 and writes nothing.
  if (!score) return 1;
  for (const auto& [label, frame] : score->dictionary()) {
    const bool lane = label == "Tavrelon" || label == "Starlight" || label == "StrikesGame";
    // Lane frames are drawn with the stage's left edge at 80. Each lane frame gets a second
    // picture with the sheet scrolled 280 points down.
    render(dir, frame.dictionary(), out + "/" + label + ".png", lane ? 80 : 0, 0);
    if (lane) render(dir, frame.dictionary(), out + "/" + label + "_sheet.png", 80, 280);
  }
  return 0;
}
