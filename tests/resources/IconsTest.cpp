/*
 * Loads the program's icons through the resource calls and checks their pixels. The fixture
 * registers the program's resources first; ImageOf then turns an icon id into its ARGB image. Two
 * tests judge that pixel data directly, for ink, ground and mirror symmetry. The third draws the
 * icons into a framebuffer, compares a pixel of each with its source and writes the sheet as a
 * PNG.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Png.h"
#include "platform/modules/Modules.h"
#include "platform/windows/Resources.h"
#include "resources/Resources.h"

using namespace platform;

namespace {

constexpr COLORREF kButtonFace = RGB(54, 57, 64);

// Gives null when the icon does not load, so that a test can assert on the result before it reads
// pixels.
const IconImage* ImageOf(WORD id) {
    HICON icon = LoadIcon(GetModuleHandle(nullptr), MAKEINTRESOURCE(id));
    return icon ? static_cast<const IconImage*>(GetIconImage(icon)) : nullptr;
}

// Weighs red, green and blue 3:6:1 and ignores alpha. The result stays within 0 to 255: white
// gives 255, pure green 255 * 6 / 10 = 153.
unsigned Luminance(std::uint32_t argb) {
    return (((argb >> 16) & 0xFF) * 3 + ((argb >> 8) & 0xFF) * 6 + (argb & 0xFF)) / 10;
}

class IconsTest : public testing::Test {
  protected:
    void SetUp() override { RegisterProgramResources(GetModuleHandle(nullptr)); }
};

TEST_F(IconsTest, EveryButtonIconIsALightShapeOnATransparentGround) {
    // Keyed by the whole pixel array, so a second icon with identical pixels fails to insert.
    std::set<std::vector<std::uint32_t>> seen;
    for (WORD id : ProgramIconIds()) {
        SCOPED_TRACE(id);
        const IconImage* image = ImageOf(id);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->width, 20);
        ASSERT_EQ(image->height, 20);
        ASSERT_EQ(image->argb.size(), 400u);
        EXPECT_TRUE(seen.insert(image->argb).second) << "two icons look the same";
        // The program icon is held to size and uniqueness only; it need not be a light shape on a
        // clear ground.
        if (id == kProgramIcon) continue;
        int solid = 0;
        int clear = 0;
        unsigned long lightness = 0;
        for (std::uint32_t p : image->argb) {
            // Partly transparent pixels count neither as ink nor as ground, so the two counts may
            // add up to less than 400.
            if ((p >> 24) == 255) {
                ++solid;
                lightness += Luminance(p);
            }
            if ((p >> 24) == 0) ++clear;
        }
        // Enough ink to read, enough ground for the face to show, and the ink
        // light enough to stand out on a dark face.
        EXPECT_GT(solid, 30);
        EXPECT_GT(clear, 150);
        EXPECT_GT(lightness / solid, 150u);
        // The corners stay clear: nothing touches the button's frame.
        for (int corner : {0, 19, 380, 399}) EXPECT_EQ(image->argb[corner] >> 24, 0u);
    }
}

TEST_F(IconsTest, MirroredPairsAreMirrorImages) {
    struct Pair {
        WORD a, b;
        bool horizontal;
    };
    for (const Pair& pair :
         {Pair{kIconForward, kIconRewind, true}, Pair{kIconNextSong, kIconPreviousSong, true},
          Pair{kIconMoveUp, kIconMoveDown, false}}) {
        const IconImage* a = ImageOf(pair.a);
        const IconImage* b = ImageOf(pair.b);
        ASSERT_TRUE(a && b);
        int differing = 0;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                // Pixel x = 3, y = 5 of a, index 103, is held against index 116 of b when mirrored
                // left to right, and against index 283 when mirrored top to bottom.
                const std::uint32_t mirrored =
                    pair.horizontal ? b->argb[y * 20 + 19 - x] : b->argb[(19 - y) * 20 + x];
                // Only coverage is compared, split at half opacity, so colours may differ freely.
                if (((a->argb[y * 20 + x] >> 24) > 127) != ((mirrored >> 24) > 127)) ++differing;
            }
        }
        EXPECT_LE(differing, 4) << pair.a << " against " << pair.b;
    }
}

// All icons drawn on a button face, at their size and four times enlarged,
// written beside the tests to look at.
TEST_F(IconsTest, ContactSheetDrawsEveryIconOnAButtonFace) {
    const std::vector<WORD>& ids = ProgramIconIds();
    // A cell is 96 wide: the enlarged icon plus 8 on either side. The sheet is 124 high, with the
    // small icon in rows 4 to 23 and the large one in rows 32 to 111.
    const int cell = 20 * 4 + 16;
    Framebuffer sheet(cell * static_cast<int>(ids.size()), 20 + 8 + 20 * 4 + 16,
                      PixelFromColor(RGB(30, 31, 35)));
    HDC dc = CreateFramebufferDC(&sheet, 0, 0, nullptr);
    ASSERT_NE(dc, nullptr);
    HBRUSH face = CreateSolidBrush(kButtonFace);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        HICON icon = LoadIcon(GetModuleHandle(nullptr), MAKEINTRESOURCE(ids[i]));
        const int x = static_cast<int>(i) * cell + 8;
        // Width and height 0 without DI_DEFAULTSIZE ask for the icon's own size.
        ASSERT_TRUE(DrawIconEx(dc, x, 4, icon, 0, 0, 0, face, DI_NORMAL));
        ASSERT_TRUE(DrawIconEx(dc, x, 32, icon, 80, 80, 0, face, DI_NORMAL));
        // The icon's ink changed the face it was drawn on.
        const IconImage* image = ImageOf(ids[i]);
        // Looks for the first fully opaque pixel and stops there. With p = 45 that is column 5,
        // row 2 of the small icon.
        for (int p = 0; p < 400; ++p) {
            if ((image->argb[p] >> 24) == 255) {
                EXPECT_EQ(sheet.At(x + p % 20, 4 + p / 20), image->argb[p] | 0xFF000000u);
                break;
            }
        }
    }
    DeleteObject(face);
    DeleteDC(dc);
    std::filesystem::create_directories("screenshots");
    EXPECT_TRUE(WritePng(sheet, "screenshots/icons.png"));
}

}  // namespace
