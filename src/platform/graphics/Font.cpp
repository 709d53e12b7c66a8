// Fonts and text: faces found through fontconfig, glyphs rendered by FreeType
// into 8-bit coverage and cached per font and character, text blended into the
// framebuffer.

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>

#include "platform/graphics/FontRecord.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/GraphicsObjects.h"
#include "platform/kernel/Kernel.h"

namespace platform {

namespace graphics {

namespace {

// Stands in for a requested height of 0; being positive, it is taken as a cell height.
constexpr int kDefaultCellHeight = 16;
constexpr const char* kFallbackFolder = "/usr/share/fonts/truetype/dejavu/";

// FreeType's library object is shared by every face; creating and destroying
// faces goes through this lock.
std::mutex freetypeGuard;

// Started by the first caller, the language making the others wait for it. A failed start stays
// null for the rest of the run, and MakeFont then returns null.
FT_Library Library() {
    static FT_Library library = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return library;
}

// An empty result means the pattern has no n-th family, which is how the loop in MatchFamily ends.
// The text belongs to the pattern, so it is copied out.
std::string FamilyOf(FcPattern* pattern, int n) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, FC_FAMILY, n, &value) != FcResultMatch) return {};
    return reinterpret_cast<const char*>(value);
}

void KeepRecord(std::chrono::system_clock::time_point readSince);

// Fontconfig's configuration, read once on a thread of its own; true when it
// could be read. Once read, the record of the stock fonts' answers is brought
// up to date on the same thread.
std::shared_future<bool>& FontConfiguration() {
    // The static starts the thread once, for whichever caller comes first; the future is shared
    // because get may be called on it many times. When FcInit fails, neither the record nor the
    // exit handler is touched.
    static std::shared_future<bool> ready = std::async(std::launch::async, [] {
                                                const auto start = std::chrono::system_clock::now();
                                                if (!FcInit()) return false;
                                                // Fontconfig keeps its configuration until told
                                                // to let it go; the faces it found are only file
                                                // names to us, so it may go at exit.
                                                // Registered once the record is kept: at
                                                // exit the handlers run in reverse order, so
                                                // this one runs before this future's end,
                                                // which waits for the thread, and must not
                                                // take the configuration from under it.
                                                KeepRecord(start);
                                                std::atexit(FcFini);
                                                return true;
                                            }).share();
    return ready;
}

// Asks fontconfig for the file of a family; empty when the family is not
// installed (fontconfig then offers some other face). Fontconfig must have
// read its configuration.
FontFile MatchFamily(const std::string& family, int weight, bool italic, bool mustMatch) {
    FontFile result;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Fontconfig has a weight scale of its own: 400 becomes 80 and 700 becomes 200.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions have to come before the match: the first applies the configuration's
    // rules, such as aliases, the second fills in what the pattern still leaves open.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult status = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &status);
    FcPatternDestroy(pattern);
    if (!match) return result;
    FcChar8* file = nullptr;
    int index = 0;
    // Without mustMatch whatever face is offered will do and the loop is skipped. Otherwise one of
    // the face's family names must equal the requested one, case ignored; a face may carry
    // several, so they are tried until the list runs out.
    bool familyFound = !mustMatch;
    for (int n = 0; !familyFound; ++n) {
        std::string name = FamilyOf(match, n);
        if (name.empty()) break;
        familyFound = strcasecmp(name.c_str(), family.c_str()) == 0;
    }
    if (familyFound && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        // Path and family are copied here because they belong to the match, which is destroyed
        // below. A match without an index keeps the default one.
        result.path = reinterpret_cast<const char*>(file);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) result.index = index;
        result.family = FamilyOf(match, 0);
    }
    FcPatternDestroy(match);
    return result;
}

// Only builds a path and does not look whether the file exists; MakeFont finds out by opening it.
// Weights from 600 up take a bold file.
FontFile FallbackFile(int weight, bool italic) {
    const bool bold = weight >= FW_SEMIBOLD;
    const char* name = bold ? (italic ? "DejaVuSans-BoldOblique.ttf" : "DejaVuSans-Bold.ttf")
                            : (italic ? "DejaVuSans-Oblique.ttf" : "DejaVuSans.ttf");
    return FontFile{std::string(kFallbackFolder) + name, 0, "DejaVu Sans"};
}

// The named face when it is installed, else the system's sans face, then
// the fallbacks. Fontconfig must have read its configuration.
std::vector<FontFile> Resolve(const FontQuestion& question) {
    // The order is the preference, as MakeFont keeps the first file that opens. The two fallbacks
    // are appended whatever fontconfig says, so the list is never empty; for a normal upright font
    // they are the same file twice.
    std::vector<FontFile> files;
    if (!question.face.empty()) {
        FontFile named = MatchFamily(question.face, question.weight, question.italic, true);
        if (!named.path.empty()) files.push_back(named);
    }
    FontFile sans = MatchFamily("sans-serif", question.weight, question.italic, false);
    if (!sans.path.empty()) files.push_back(sans);
    files.push_back(FallbackFile(question.weight, question.italic));
    files.push_back(FallbackFile(FW_NORMAL, false));
    return files;
}

// Runs on the configuration thread and so calls Resolve directly: going through Candidates could
// wait for the very future this thread has yet to fulfil.
FontAnswers ResolveStockQuestions() {
    FontAnswers answers;
    for (const FontQuestion& question : StockFontQuestions()) answers[question] = Resolve(question);
    return answers;
}

// The record as this start found it, and its answers when they still hold.
struct RecordAtStart {
    std::string text;
    std::optional<FontAnswers> answers;
};

// Loaded once, at first use, and not reloaded after KeepRecord has saved a newer text. It needs
// only fontconfig's version, not its configuration, so Candidates can ask it before FcInit has
// finished.
const RecordAtStart& Record() {
    static const RecordAtStart record = [] {
        RecordAtStart r;
        r.text = LoadFontRecord(FontRecordPath());
        if (!r.text.empty()) r.answers = ReadFontRecord(r.text, FontContext(FcGetVersion()));
        return r;
    }();
    return record;
}

// Writes fontconfig's present answers for the stock fonts where the record
// is missing, stale or different.
void KeepRecord(std::chrono::system_clock::time_point readSince) {
    FontRecord record;
    record.context = FontContext(FcGetVersion());
    // Null stands for the current configuration, which FcInit has set up by now. The lists lend
    // their strings, so they are copied into the record before the list is released.
    for (FcStrList* list : {FcConfigGetConfigFiles(nullptr), FcConfigGetConfigDirs(nullptr),
                            FcConfigGetFontDirs(nullptr)}) {
        while (FcChar8* path = FcStrListNext(list)) {
            record.watched.push_back(reinterpret_cast<const char*>(path));
        }
        FcStrListDone(list);
    }
    // A configuration file added beside the others changes their folder (a
    // font folder's own state shows a folder added in it).
    FcStrList* files = FcConfigGetConfigFiles(nullptr);
    while (FcChar8* path = FcStrListNext(files)) {
        const std::string folder =
            std::filesystem::path(reinterpret_cast<const char*>(path)).parent_path().string();
        if (!folder.empty()) record.watched.push_back(folder);
    }
    FcStrListDone(files);
    for (std::string& path : UserFontConfigurationPaths()) record.watched.push_back(path);
    record.answers = ResolveStockQuestions();
    const std::string text = WriteFontRecord(record, readSince);
    // Compared with the text found at the start, so that unchanged answers cost no write; an empty
    // text is not saved.
    if (!text.empty() && text != Record().text) SaveFontRecord(FontRecordPath(), text);
}

// Looks in the cache, then in the record, then asks fontconfig, and caches what it finds, the bare
// fallbacks included. The lock is held throughout, so while one thread waits for fontconfig here,
// others asking for a font wait too, even for a cached one.
std::vector<FontFile> Candidates(const std::string& face, int weight, bool italic) {
    static std::mutex guard;
    static std::map<FontQuestion, std::vector<FontFile>> cache;
    std::lock_guard lock(guard);
    const FontQuestion question{face, weight, italic};
    auto it = cache.find(question);
    if (it != cache.end()) return it->second;
    // The record's answers need no wait for fontconfig.
    const std::optional<FontAnswers>& recorded = Record().answers;
    // Without a record the iterator is a placeholder; the test below checks recorded first, so it
    // is never compared.
    const auto answer = recorded ? recorded->find(question) : FontAnswers::const_iterator();
    if (recorded && answer != recorded->end()) return cache[question] = answer->second;
    // The wait covers more than FcInit: the thread delivers its result only after KeepRecord has
    // resolved the stock fonts.
    if (!FontConfiguration().get()) {
        // Without fontconfig only the fallbacks are left.
        return cache[question] = {FallbackFile(weight, italic), FallbackFile(FW_NORMAL, false)};
    }
    return cache[question] = Resolve(question);
}

int Round(double value) {
    return static_cast<int>(std::lround(value));
}

}  // namespace

// Owns the FreeType face; the two flags tell GlyphFor which styles to imitate. The destructor
// takes freetypeGuard, which is not recursive, so a FontFace must not be destroyed by code that
// holds it.
struct FontFace {
    FT_Face face = nullptr;
    bool emboldenSynthetic = false;
    bool slantSynthetic = false;
    ~FontFace() {
        std::lock_guard lock(freetypeGuard);
        if (face) FT_Done_Face(face);
    }
};

FontObject::FontObject() : GdiObject(ObjectKind::Font) {}
FontObject::~FontObject() = default;

// Opens the first usable candidate, notes which styles the face lacks, sets its pixel size and
// fills in the metrics. Null when FreeType did not start or no candidate opens as a scalable face.
std::shared_ptr<FontObject> MakeFont(const LOGFONT& logFont) {
    FT_Library library = Library();
    if (!library) return nullptr;
    // One byte longer than the field and zeroed, so a name that fills the field without a
    // terminator still ends.
    char faceName[LF_FACESIZE + 1] = {};
    std::memcpy(faceName, logFont.lfFaceName, LF_FACESIZE);
    // Zero or less means no preference and becomes normal; 1200 is cut to 1000.
    const int weight = logFont.lfWeight <= 0 ? FW_NORMAL : std::min<int>(logFont.lfWeight, 1000);
    const bool italic = logFont.lfItalic != 0;

    auto font = std::make_shared<FontObject>();
    font->logFont = logFont;
    font->face = std::make_unique<FontFace>();
    for (const FontFile& file : Candidates(faceName, weight, italic)) {
        // Locked for one candidate at a time, so the lock is free again when a return below
        // destroys the FontFace.
        std::lock_guard lock(freetypeGuard);
        FT_Face face = nullptr;
        if (FT_New_Face(library, file.path.c_str(), file.index, &face) != 0) continue;
        if (!FT_IS_SCALABLE(face)) {
            FT_Done_Face(face);
            continue;
        }
        font->face->face = face;
        // The name from the candidate list wins; the face's own name serves only when that one is
        // empty.
        font->family = file.family.empty() && face->family_name ? face->family_name : file.family;
        break;
    }
    FT_Face face = font->face->face;
    if (!face) return nullptr;
    // Imitated only when requested and absent: weight 700 that ends up with the plain
    // DejaVuSans.ttf is thickened, with the bold file it is not.
    font->face->emboldenSynthetic =
        weight >= FW_SEMIBOLD && !(face->style_flags & FT_STYLE_FLAG_BOLD);
    font->face->slantSynthetic = italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);

    // Cell metrics come from the face's own line spacing (the OS/2 window
    // ascent and descent where it has them), so that a positive height is the
    // cell and a negative one the em.
    const double unitsPerEm = face->units_per_EM;
    double ascentUnits = face->ascender;
    // FreeType gives the descender as negative below the baseline; here it is a positive distance.
    double descentUnits = -face->descender;
    double lineGapUnits = 0;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // FreeType marks a missing OS/2 table with version 0xFFFF. A table whose two values add up to
    // 0 would leave no cell, so the face's own values stay.
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        ascentUnits = os2->usWinAscent;
        descentUnits = os2->usWinDescent;
    }
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    if (hhea) {
        // The gap is what the hhea line spacing has beyond the cell. Its descender is negative, so
        // subtracting adds it: 1900 + 500 + 67 against a cell of 2400 leaves 67, and a spacing
        // smaller than the cell gives 0.
        lineGapUnits =
            std::max(0.0, static_cast<double>(hhea->Ascender - hhea->Descender + hhea->Line_Gap) -
                              (ascentUnits + descentUnits));
    }
    // Divisor below, hence at least 1.
    const double cellUnits = std::max(1.0, ascentUnits + descentUnits);
    int height = logFont.lfHeight == 0 ? kDefaultCellHeight : logFont.lfHeight;
    double ppem;
    TEXTMETRIC& tm = font->metrics;
    if (height > 0) {
        // With 1000 units to the em, ascent 900 and descent 300, a height of 24 gives 24 * 1000 /
        // 1200 = 20 pixels per em and an ascent of 18. A height of -20 takes the other branch and
        // arrives at the same font.
        ppem = height * unitsPerEm / cellUnits;
        tm.tmAscent = Round(height * ascentUnits / cellUnits);
        // Taken as the remainder, not rounded by itself, so that ascent and descent add up to
        // exactly the requested height.
        tm.tmDescent = height - tm.tmAscent;
    } else {
        ppem = -static_cast<double>(height);
        tm.tmAscent = Round(ppem * ascentUnits / unitsPerEm);
        tm.tmDescent = Round(ppem * descentUnits / unitsPerEm);
    }
    // Bounds the size given to FreeType and the widths derived from it; ascent and descent are
    // already set from the requested height.
    ppem = std::clamp(ppem, 1.0, 2000.0);
    const double scale = ppem / unitsPerEm;
    // FreeType takes points in 64ths. At 72 to the inch a point is a pixel, so 20 pixels are
    // passed as 1280; width 0 means the same as the height.
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(ppem * 64)), 72, 72);
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    // The part of the cell beyond the em: 24 - 20 = 4 in the example above.
    tm.tmInternalLeading = std::max(0, tm.tmHeight - Round(ppem));
    tm.tmExternalLeading = Round(lineGapUnits * scale);
    // Half an em stands in when the face states no average. The minimum of 1 also keeps the tab
    // stop in ExpandTabs, a divisor, above zero.
    tm.tmAveCharWidth = std::max(1, os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0
                                        ? Round(os2->xAvgCharWidth * scale)
                                        : Round(ppem / 2));
    tm.tmMaxCharWidth = std::max(1, Round(face->max_advance_width * scale));
    tm.tmWeight = weight;
    tm.tmOverhang = 0;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 32;
    tm.tmLastChar = static_cast<char>(126);
    tm.tmDefaultChar = '?';
    tm.tmBreakChar = ' ';
    tm.tmItalic = italic ? 1 : 0;
    tm.tmUnderlined = logFont.lfUnderline ? 1 : 0;
    tm.tmStruckOut = logFont.lfStrikeOut ? 1 : 0;
    tm.tmPitchAndFamily = FT_IS_FIXED_WIDTH(face) ? FF_MODERN : (FF_SWISS | 0x02);
    tm.tmCharSet = logFont.lfCharSet;
    // FreeType's position is negative below the baseline; turned round, it is a distance
    // downwards, and at least one pixel so that the line stays clear of the baseline.
    font->underlinePosition = std::max(1, Round(-face->underline_position * scale));
    font->underlineThickness = std::max(1, Round(face->underline_thickness * scale));
    return font;
}

// Renders a character at its first use and answers from the cache afterwards. The lock spans the
// rendering too, because FreeType loads each glyph into the face's single slot.
const Glyph& FontObject::GlyphFor(char32_t character) {
    std::lock_guard lock(cacheGuard);
    auto it = glyphs.find(character);
    if (it != glyphs.end()) return it->second;
    // The entry exists before anything is loaded, so a character that fails is remembered as an
    // empty glyph and not tried again.
    Glyph& glyph = glyphs[character];
    // Control characters take no room.
    if (character < 0x20 || (character >= 0x7F && character < 0xA0)) return glyph;
    FT_Face f = face->face;
    // A character the face lacks gives index 0, the face's own missing-glyph shape.
    FT_UInt index = FT_Get_Char_Index(f, character);
    // Embedded bitmaps are refused, as slant and emboldening work on outlines.
    if (FT_Load_Glyph(f, index, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) != 0) return glyph;
    FT_GlyphSlot slot = f->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (face->slantSynthetic) FT_GlyphSlot_Oblique(slot);
        if (face->emboldenSynthetic) FT_GlyphSlot_Embolden(slot);
    }
    // Read after the emboldening, which widens the advance. It is in 64ths of a pixel, rounded to
    // the nearest: 610 (9.53) gives 642 >> 6 = 10. Being set before the rendering, it still holds
    // the glyph's place when that fails.
    glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = static_cast<int>(bitmap.width);
    glyph.rows = static_cast<int>(bitmap.rows);
    // Rows are packed without the padding FreeType may leave between them, so width alone is the
    // step in alpha. A blank has no pixels and leaves alpha empty, which DrawRun skips.
    glyph.alpha.resize(static_cast<std::size_t>(glyph.width) * glyph.rows);
    for (int y = 0; y < glyph.rows; ++y) {
        const unsigned char* src = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
        std::memcpy(glyph.alpha.data() + static_cast<std::size_t>(y) * glyph.width, src,
                    glyph.width);
    }
    return glyph;
}

}  // namespace graphics

using namespace graphics;

namespace {

// UTF-8 to characters; a byte that does not start a valid sequence stands for
// its Latin-1 character.
std::u32string Decode(const char* text, int length) {
    std::u32string out;
    if (!text) return out;
    // A negative length means up to the terminator.
    std::size_t n = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    out.reserve(n);
    for (std::size_t i = 0; i < n;) {
        unsigned char c = s[i];
        // The number of bytes that must follow the lead: 0xC3 needs 1, 0xE2 needs 2, 0xF0 needs 3.
        // Bytes 0x80 to 0xC1 cannot start a sequence and get 0, which makes them invalid below.
        int extra = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
        // These passed the test for 0xE0 above but start no sequence either.
        if (c >= 0xF5) extra = 0;
        char32_t value = c;
        bool valid = c < 0x80 || extra > 0;
        if (extra > 0) {
            // Keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three following
            // bytes. 0xC3 0xA9 gives 3, then 3 << 6 | 0x29 = 0xE9.
            value = c & (0x3F >> extra);
            for (int k = 1; valid && k <= extra; ++k) {
                if (i + k >= n || (s[i + k] & 0xC0) != 0x80) {
                    valid = false;
                    break;
                }
                value = (value << 6) | (s[i + k] & 0x3F);
            }
            // Refuses values written longer than needed (0xE0 0x80 0x80 would be 0), surrogates,
            // and values past the last code point.
            if (valid && ((extra == 2 && value < 0x800) || (extra == 3 && value < 0x10000) ||
                          value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))) {
                valid = false;
            }
        }
        if (valid) {
            out.push_back(value);
            i += extra + 1;
        } else {
            // Only this one byte is consumed, so the next one gets its own chance to start a
            // sequence.
            out.push_back(c);
            i += 1;
        }
    }
    return out;
}

// Rectangles that do not meet give an inverted result, with left past right or top past bottom.
RECT Intersect(RECT a, const RECT& b) {
    a.left = std::max(a.left, b.left);
    a.top = std::max(a.top, b.top);
    a.right = std::min(a.right, b.right);
    a.bottom = std::min(a.bottom, b.bottom);
    return a;
}

// A plain sum of advances, without kerning. DrawRun moves its pen by the same advances, so
// measured and drawn widths agree.
int Width(FontObject& font, std::u32string_view text) {
    int width = 0;
    for (char32_t c : text) width += font.GlyphFor(c).advance;
    return width;
}

// Draws a run with its cell's top-left corner at device (x, top).
void DrawRun(DcObject& dc, FontObject& font, int x, int top, std::u32string_view text,
             const std::vector<std::size_t>* underlined = nullptr) {
    const DcState& s = dc.state;
    const int baseline = top + font.metrics.tmAscent;
    const int width = Width(font, text);
    if (s.bkMode == OPAQUE) {
        FillSolid(dc, RECT{x, top, x + width, top + font.metrics.tmHeight},
                  PixelFromColor(s.bkColor));
    }
    const std::uint32_t pixel = PixelFromColor(s.textColor);
    // Ink stays inside the run's cell: the fringe of a glyph that overhangs
    // the first or last advance is cut, so that what is drawn never leaves
    // what GetTextExtentPoint32 measured.
    const RECT savedClip = dc.state.clip;
    dc.state.clip = Intersect(savedClip, RECT{x, top, x + width, top + font.metrics.tmHeight});
    int penX = x;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The glyph's left is counted from the pen and its top upwards from the baseline, hence
        // the subtraction below.
        const Glyph& glyph = font.GlyphFor(text[i]);
        if (!glyph.alpha.empty()) {
            BlendAlpha(dc, penX + glyph.left, baseline - glyph.top, glyph.width, glyph.rows,
                       glyph.alpha.data(), pixel);
        }
        // The list holds indices into the text, set by StripPrefixes; the line is as wide as the
        // character's advance.
        if (underlined &&
            std::find(underlined->begin(), underlined->end(), i) != underlined->end()) {
            const int y = baseline + font.underlinePosition;
            FillSolid(dc, RECT{penX, y, penX + glyph.advance, y + font.underlineThickness}, pixel);
        }
        penX += glyph.advance;
    }
    if (font.logFont.lfUnderline) {
        const int y = baseline + font.underlinePosition;
        FillSolid(dc, RECT{x, y, x + width, y + font.underlineThickness}, pixel);
    }
    if (font.logFont.lfStrikeOut) {
        // A third of the ascent above the baseline: 6 pixels for an ascent of 18.
        const int y = baseline - font.metrics.tmAscent / 3;
        FillSolid(dc, RECT{x, y, x + width, y + font.underlineThickness}, pixel);
    }
    dc.state.clip = savedClip;
}

}  // namespace

// Returns at once; the result is waited for in Candidates, by the first font that neither the
// cache nor the record can answer.
void StartFontConfiguration() {
    graphics::FontConfiguration();
}

// With a valid record fontconfig is not started here; a font outside the record starts it later,
// through Candidates.
void PrepareFonts() {
    if (!graphics::Record().answers) graphics::FontConfiguration();
}

HFONT CreateFontIndirect(const LOGFONT* logFont) {
    if (!Valid(logFont)) return nullptr;
    auto font = MakeFont(*logFont);
    if (!font) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return static_cast<HFONT>(Register(font));
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                 DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                 DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, const char* faceName) {
    LOGFONT lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = italic ? 1 : 0;
    lf.lfUnderline = underline ? 1 : 0;
    lf.lfStrikeOut = strikeOut ? 1 : 0;
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // The structure is zeroed and one byte is left out of the copy, so a longer name is cut and
    // still terminated.
    if (faceName) std::strncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

// Answers for fonts only, other objects giving 0. A null buffer asks for the size needed; a short
// one receives the leading part of the structure.
int GetObject(HGDIOBJ object, int size, void* buffer) {
    auto font = FindFont(static_cast<HFONT>(object));
    if (!font) return 0;
    if (!buffer) return static_cast<int>(sizeof(LOGFONT));
    int n = std::min<int>(size, sizeof(LOGFONT));
    if (n <= 0) return 0;
    std::memcpy(buffer, &font->logFont, n);
    return n;
}

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics) {
    auto context = FindDc(dc);
    if (!context || !Valid(metrics)) return FALSE;
    *metrics = context->state.font->metrics;
    return TRUE;
}

int GetTextFace(HDC dc, int size, char* name) {
    auto context = FindDc(dc);
    if (!context) return 0;
    const std::string& family = context->state.font->family;
    // Without a buffer the result counts the terminator, with one it does not: "DejaVu Sans" gives
    // 12, then 11. A buffer of 5 receives "Deja" and the result is 4.
    if (!name || size <= 0) return static_cast<int>(family.size()) + 1;
    std::size_t n = std::min(family.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(name, family.data(), n);
    name[n] = '\0';
    return static_cast<int>(n);
}

BOOL GetTextExtentPoint32(HDC dc, const char* text, int length, SIZE* size) {
    auto context = FindDc(dc);
    if (!context || !Valid(size) || (!text && length != 0)) return FALSE;
    FontObject& font = *context->state.font;
    // A negative length measures as empty text here, whereas Decode by itself would read up to the
    // terminator.
    size->cx = Width(font, Decode(text, length < 0 ? 0 : length));
    size->cy = font.metrics.tmHeight;
    return TRUE;
}

BOOL TextOut(HDC dc, int x, int y, const char* text, int length) {
    auto context = FindDc(dc);
    if (!context || (!text && length != 0) || length < 0) return FALSE;
    DcState& s = context->state;
    FontObject& font = *s.font;
    std::u32string chars = Decode(text, length);
    const int width = Width(font, chars);
    const bool updateCp = (s.textAlign & TA_UPDATECP) != 0;
    // In this mode the context's current position replaces the coordinates passed in.
    if (updateCp) {
        x = s.position.x;
        y = s.position.y;
    }
    int left = x;
    // TA_CENTER contains the bit of TA_RIGHT, so it serves as the mask for the whole horizontal
    // choice; TA_BASELINE does the same for the vertical one below.
    switch (s.textAlign & TA_CENTER) {
        case TA_RIGHT:
            left = x - width;
            break;
        case TA_CENTER:
            left = x - width / 2;
            break;
        default:
            break;
    }
    int top = y;
    switch (s.textAlign & TA_BASELINE) {
        case TA_BASELINE:
            top = y - font.metrics.tmAscent;
            break;
        case TA_BOTTOM:
            top = y - font.metrics.tmHeight;
            break;
        default:
            break;
    }
    // Alignment and current position are in the context's own coordinates; its origin is added
    // only here, for drawing.
    DrawRun(*context, font, left + s.originX, top + s.originY, chars);
    if (updateCp) {
        // Moves the position to the far end of the text, so that the next call continues there:
        // rightwards for left-aligned text, leftwards for right-aligned; centred text leaves it in
        // place.
        switch (s.textAlign & TA_CENTER) {
            case TA_RIGHT:
                s.position.x -= width;
                break;
            case TA_CENTER:
                break;
            default:
                s.position.x += width;
                break;
        }
    }
    return TRUE;
}

namespace {

// The underlined entries are indices into text, and width is measured in pixels, so a change to
// text has to bring both up to date.
struct Line {
    std::u32string text;
    std::vector<std::size_t> underlined;
    int width = 0;
};

// Removes prefix marks: "&x" underlines x, "&&" is one '&'.
void StripPrefixes(Line& line) {
    // The index noted is the length of the output so far, which is where the character lands once
    // the marks are gone: "a&b&&c" becomes "ab&c" with index 1 underlined. A single '&' at the end
    // has nothing to mark and stays.
    std::u32string out;
    for (std::size_t i = 0; i < line.text.size(); ++i) {
        if (line.text[i] == U'&' && i + 1 < line.text.size()) {
            ++i;
            if (line.text[i] != U'&') line.underlined.push_back(out.size());
        }
        out.push_back(line.text[i]);
    }
    line.text = std::move(out);
}

void ExpandTabs(std::u32string& text, FontObject& font) {
    // Tabs stop every eight average characters; the run is drawn from the
    // line's start, so blanks of the right width stand in for them.
    const int stop = 8 * font.metrics.tmAveCharWidth;
    const int space = std::max(1, font.GlyphFor(U' ').advance);
    std::u32string out;
    int x = 0;
    for (char32_t c : text) {
        if (c == U'\t') {
            // The next stop lies strictly beyond x: with stops every 64 pixels, 64 and 70 both
            // lead to 128. Blanks 5 wide go from 70 to 130, and x keeps the overshoot, so later
            // stops are counted from where the text really is.
            int next = (x / stop + 1) * stop;
            while (x < next) {
                out.push_back(U' ');
                x += space;
            }
        } else {
            out.push_back(c);
            x += font.GlyphFor(c).advance;
        }
    }
    text = std::move(out);
}

std::vector<Line> BreakLines(FontObject& font, const std::u32string& chars, UINT format,
                             int maxWidth) {
    // Splits the text into paragraphs, expands tabs and strips marks, then wraps where asked. At
    // least one line results even from empty text, which DrawText relies on when it takes the
    // first.
    std::vector<Line> paragraphs;
    if (format & DT_SINGLELINE) {
        Line line;
        for (char32_t c : chars) {
            if (c != U'\r' && c != U'\n') line.text.push_back(c);
        }
        paragraphs.push_back(std::move(line));
    } else {
        paragraphs.emplace_back();
        for (std::size_t i = 0; i < chars.size(); ++i) {
            // A carriage return with a line feed is one break, and either alone is one too.
            if (chars[i] == U'\r') {
                if (i + 1 < chars.size() && chars[i + 1] == U'\n') ++i;
                paragraphs.emplace_back();
            } else if (chars[i] == U'\n') {
                paragraphs.emplace_back();
            } else {
                paragraphs.back().text.push_back(chars[i]);
            }
        }
    }
    for (Line& line : paragraphs) {
        // Tabs go first: the underline indices are positions in the stripped text, and blanks put
        // in afterwards would shift them.
        if (format & DT_EXPANDTABS) ExpandTabs(line.text, font);
        if (!(format & DT_NOPREFIX)) StripPrefixes(line);
    }
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) {
        for (Line& line : paragraphs) line.width = Width(font, line.text);
        return paragraphs;
    }
    // Greedy word wrap: a line ends at the last blank that keeps it inside
    // the width; a word wider than the width stands alone on its line.
    std::vector<Line> lines;
    for (Line& paragraph : paragraphs) {
        std::size_t start = 0;
        const std::u32string& t = paragraph.text;
        // The body runs at least once, so that an empty paragraph still yields an empty line and
        // keeps its height.
        do {
            std::size_t end = start;
            std::size_t lastFit = std::u32string::npos;
            int width = 0;
            while (end < t.size()) {
                int advance = font.GlyphFor(t[end]).advance;
                // The blank itself may lie beyond the width, since only the text before it has to
                // fit; it is trimmed from the line later.
                if (t[end] == U' ' && width <= maxWidth) lastFit = end;
                // With advances of 10 and a width of 50, "ab cd ef" passes the blanks at 2 and 5,
                // and 'e' would reach 70. The line is cut at 5, giving "ab cd", and the next one
                // starts with "ef".
                if (width + advance > maxWidth && t[end] != U' ' &&
                    lastFit != std::u32string::npos) {
                    break;
                }
                width += advance;
                ++end;
            }
            std::size_t cut = end < t.size() ? lastFit : t.size();
            Line line;
            line.text = t.substr(start, cut - start);
            while (!line.text.empty() && line.text.back() == U' ') line.text.pop_back();
            // Marks are indices into the paragraph; those within this line are counted from its
            // start, so 7 becomes 1 in a line starting at 6.
            for (std::size_t u : paragraph.underlined) {
                if (u >= start && u < start + line.text.size())
                    line.underlined.push_back(u - start);
            }
            line.width = Width(font, line.text);
            lines.push_back(std::move(line));
            // The blanks at the cut belong to neither line. Skipping them also keeps the loop
            // moving when the cut falls on a blank at start itself.
            start = cut;
            while (start < t.size() && t[start] == U' ') ++start;
        } while (start < t.size());
    }
    return lines;
}

void Ellipsize(FontObject& font, Line& line, int maxWidth) {
    if (line.width <= maxWidth) return;
    const std::u32string dots = U"...";
    const int dotsWidth = Width(font, dots);
    // With advances of 10, a text of 80 in a width of 60 keeps three characters beside the 30 of
    // the dots. In a box narrower than the dots, the dots alone remain.
    while (!line.text.empty() && Width(font, line.text) + dotsWidth > maxWidth)
        line.text.pop_back();
    line.text += dots;
    line.width = Width(font, line.text);
}

}  // namespace

int DrawText(HDC dc, const char* text, int length, RECT* rect, UINT format) {
    auto context = FindDc(dc);
    if (!context || !Valid(rect) || (!text && length != 0)) return 0;
    DcState& s = context->state;
    FontObject& font = *s.font;
    const int lineHeight = font.metrics.tmHeight;
    const int boxWidth = rect->right - rect->left;
    // Here a negative length reaches Decode unchanged and means up to the terminator.
    std::vector<Line> lines = BreakLines(font, Decode(text, length), format, boxWidth);
    // Must come before the placement below, which uses the shortened width.
    if ((format & DT_END_ELLIPSIS) && (format & DT_SINGLELINE) && !(format & DT_CALCRECT)) {
        Ellipsize(font, lines.front(), boxWidth);
    }
    const int textHeight = lineHeight * static_cast<int>(lines.size());
    // Measures without drawing: only right and bottom change, and the rectangle's width on entry
    // has already served as the limit for wrapping.
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const Line& line : lines) widest = std::max(widest, line.width);
        rect->right = rect->left + widest;
        rect->bottom = rect->top + textHeight;
        return textHeight;
    }
    int top = rect->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) {
            top = (rect->top + rect->bottom - lineHeight) / 2;
        } else if (format & DT_BOTTOM) {
            top = rect->bottom - lineHeight;
        }
    }
    const RECT savedClip = s.clip;
    if (!(format & DT_NOCLIP)) {
        // The clip is in device coordinates and the rectangle is not, so the origin is added.
        // DrawRun narrows this clip further for a run and puts it back; the caller's own returns
        // after the loop.
        s.clip = Intersect(s.clip, RECT{rect->left + s.originX, rect->top + s.originY,
                                        rect->right + s.originX, rect->bottom + s.originY});
    }
    for (const Line& line : lines) {
        int left = rect->left;
        if (format & DT_CENTER) {
            // A line wider than the box gets a negative offset and overhangs both sides alike.
            left = rect->left + (boxWidth - line.width) / 2;
        } else if (format & DT_RIGHT) {
            left = rect->right - line.width;
        }
        DrawRun(*context, font, left + s.originX, top + s.originY, line.text, &line.underlined);
        top += lineHeight;
    }
    s.clip = savedClip;
    return textHeight;
}

}  // namespace platform
