/*
 * Measures text and breaks it into lines with cairo's own font metrics, so sizes worked out before
 * drawing agree with what cairo then draws. Width queries share one context over a 1 by 1 image,
 * built on first use. Text with mnemonics goes through DrawnText first, and the result is then
 * measured or wrapped.
 */
#include "platform/mfc/render/text_metrics.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

namespace mfc::render {

namespace {

// One measuring context for the process; cairo caches the font behind it. At exit the drawing
// library and fontconfig let go of their caches, so leak checks see only our own memory.
class FontCache {
  public:
    FontCache()
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)),
          context_(cairo_create(surface_)) {
        cairo_select_font_face(context_, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(context_, kFontPixels);
    }
    ~FontCache() {
        cairo_destroy(context_);
        cairo_surface_destroy(surface_);
        // Context and surface go first, then cairo's static caches, then fontconfig, because
        // cairo's cached fonts still hold fontconfig objects. Nothing may be measured after this.
        cairo_debug_reset_static_data();
        FcFini();
    }
    FontCache(const FontCache&) = delete;
    FontCache& operator=(const FontCache&) = delete;
    cairo_t* context() { return context_; }

  private:
    cairo_surface_t* surface_;
    cairo_t* context_;
};

cairo_t* Measurer() {
    static FontCache cache;
    return cache.context();
}

}  // namespace

std::string DrawnText(std::string_view text) {
    std::string drawn;
    // "Save && E&xit" becomes "Save & Exit"; a trailing '&' is dropped.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                drawn += '&';
                ++i;
            }
            continue;
        }
        drawn += text[i];
    }
    return drawn;
}

double TextWidth(std::string_view drawnText) {
    if (drawnText.empty()) return 0;
    // cairo needs a terminated string, which a view does not promise.
    const std::string text(drawnText);
    cairo_text_extents_t extents;
    cairo_text_extents(Measurer(), text.c_str(), &extents);
    // The advance, unlike the width of the ink, counts trailing spaces.
    return extents.x_advance;
}

std::vector<std::string> WrapText(std::string_view drawnText, double width) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The `<=` makes empty text yield one empty line, and "a\n" yield "a" and an empty line. After
    // the last paragraph start is size + 1, which ends the loop.
    while (start <= drawnText.size()) {
        std::size_t end = drawnText.find('\n', start);
        if (end == std::string_view::npos) end = drawnText.size();
        const std::string_view paragraph = drawnText.substr(start, end - start);
        std::string line;
        std::size_t pos = 0;
        while (pos < paragraph.size()) {
            std::size_t next = paragraph.find(' ', pos);
            if (next == std::string_view::npos) next = paragraph.size();
            const std::string word(paragraph.substr(pos, next - pos));
            const std::string candidate = line.empty() ? word : line + " " + word;
            // An empty line takes its word whatever the width, so an overlong word puts no blank
            // line before it. If "one two" measures 35 and the box is 25, "one" is pushed and
            // "two" starts the next line.
            if (!line.empty() && TextWidth(candidate) > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
            pos = next + 1;
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string ResolvedFontFamily() {
    Measurer();  // the cache that releases fontconfig at exit exists before fontconfig is used
    // The drawing library resolves the face through fontconfig; ask it for the family it picks.
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Liberation Sans"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string family;
    FcChar8* name = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) {
        // name points into match, so the text must be copied before the pattern is destroyed.
        family = reinterpret_cast<const char*>(name);
    }
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return family;
}

}  // namespace mfc::render
