/*
 * Checks ControlValue, a number held inside a range that asks for a repaint when it changes and
 * tells its owner when Notify::kYes is passed. Volume connects both hooks to records the tests can
 * read. A table runs Set from a start value of 50, and the later tests let a slider follow a deck
 * and move the range under the value.
 */
#include "toolkit/ControlValue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A volume control 0..100 that counts its repaint requests and records what it
// tells its owner.
struct Volume {
    // The hooks capture this, so a Volume must stay where it was built; a copy would still report
    // into the original.
    Volume() {
        value.repaint = [this] { ++repaints; };
        value.onChange = [this](int newValue) { told.push_back(newValue); };
    }
    ControlValue<int> value{0, 100, 50};
    int repaints = 0;
    std::vector<int> told;
};

TEST(ControlValue, SetClampsSkipsWhatIsHeldAndNotifiesOnlyWhenAsked) {
    struct {
        const char* what;
        int set;
        Notify notify;
        int stored;
        int repaints;
        std::vector<int> told;
    } cases[] = {
        {"the user's change is stored, painted and told", 70, Notify::kYes, 70, 1, {70}},
        {"the program's change is stored and painted, not told", 70, Notify::kNo, 70, 1, {}},
        {"the value held changes nothing", 50, Notify::kYes, 50, 0, {}},
        {"above the range gives the maximum", 250, Notify::kYes, 100, 1, {100}},
        {"below the range gives the minimum", -5, Notify::kYes, 0, 1, {0}},
    };
    for (const auto& c : cases) {
        Volume volume;
        // Each row starts at 50, so Set must return true exactly when the stored value differs
        // from it: 250 is clamped to 100 and counts as a change.
        EXPECT_EQ(volume.value.Set(c.set, c.notify), c.stored != 50) << c.what;
        EXPECT_EQ(volume.value.Value(), c.stored) << c.what;
        EXPECT_EQ(volume.repaints, c.repaints) << c.what;
        EXPECT_EQ(volume.told, c.told) << c.what;
    }
    // Clamped onto the value held: nothing happens.
    Volume full;
    full.value.Set(100, Notify::kNo);
    // Moving from 50 to 100 asked for a repaint; zeroing the count leaves only what the next Set
    // does.
    full.repaints = 0;
    EXPECT_FALSE(full.value.Set(130, Notify::kYes));
    EXPECT_EQ(full.repaints, 0);
    EXPECT_TRUE(full.told.empty());
}

TEST(ControlValue, AValueTheProgramSetsDoesNotComeBackAsTheUsers) {
    // A deck's volume follows a fade and its slider follows the deck; only the
    // user's moves of the slider reach the deck.
    int deckVolume = 80;
    std::vector<int> deckWrites;
    ControlValue<int> slider(0, 100, deckVolume);
    slider.onChange = [&](int value) {
        deckVolume = value;
        deckWrites.push_back(value);
    };
    for (int faded : {60, 40, 20}) {
        deckVolume = faded;
        slider.Set(deckVolume, Notify::kNo);
    }
    EXPECT_EQ(slider.Value(), 20);
    EXPECT_TRUE(deckWrites.empty());
    slider.Set(35, Notify::kYes);  // the user's drag
    EXPECT_EQ(deckWrites, std::vector<int>{35});
    EXPECT_EQ(deckVolume, 35);
}

TEST(ControlValue, ANewRangeClampsTheValueAndRepaints) {
    Volume volume;
    EXPECT_FALSE(volume.value.SetRange(0, 100, Notify::kYes));
    EXPECT_EQ(volume.repaints, 0) << "the same range changes nothing";
    EXPECT_FALSE(volume.value.SetRange(0, 60, Notify::kYes));
    EXPECT_EQ(volume.repaints, 1) << "a new scale is painted";
    EXPECT_TRUE(volume.told.empty()) << "the value stays inside";
    EXPECT_TRUE(volume.value.SetRange(10, 40, Notify::kYes));
    EXPECT_EQ(volume.value.Value(), 40);
    EXPECT_EQ(volume.told, std::vector<int>{40});
    // The maximum 20 is raised to the minimum 45, so the held 40 now lies below the range and
    // moves up to 45. With kNo, told keeps its single entry.
    EXPECT_TRUE(volume.value.SetRange(45, 20, Notify::kNo));
    EXPECT_EQ(volume.value.Maximum(), 45) << "a maximum below the minimum is the minimum";
    EXPECT_EQ(volume.value.Value(), 45);
    EXPECT_EQ(volume.told, std::vector<int>{40});
    // The constructor applies the same rules: the maximum 0 is raised to 10, then 99 is clamped to
    // 10.
    ControlValue<int> inverted(10, 0, 99);
    EXPECT_EQ(inverted.Maximum(), 10);
    EXPECT_EQ(inverted.Value(), 10);
}

}  // namespace
