/*
 * Exercises the edit fields in a real window: parsing and refusing texts, formatting values,
 * filtering keys, and placing labels. Most tests run a table, adding a field for each row and
 * removing it at the end of the row. Texts reach a field in two ways: SetText puts them there
 * directly, while TypeInto and Leave act as a person does, so that key filtering and the check
 * made on losing the focus take part. Refusals made on leaving a field are read from the message
 * boxes the driver records.
 */
#include <gtest/gtest.h>

#include <string>

#include "WidgetsTestSupport.h"
#include "toolkit/EditField.h"
#include "toolkit/EditNumber.h"
#include "toolkit/EditTimeLength.h"

using namespace widgets_test;
using testing_support::HeadlessDriver;

namespace {

class EditFieldsTest : public WidgetsTest {
  protected:
    void SetUp() override {
        // The base class comes first because the button below is added to its window.
        WidgetsTest::SetUp();
        // Somewhere for the focus to go when a field is left.
        window->NewButton(10, 250, 80, 24, "OK", 0);
    }
    // The defaults give a field that refuses negative times and shows milliseconds. The caption
    // matters beyond the label: the refusal message is expected to quote it.
    EditTimeLength& TimeField(std::int32_t allowNegative = 0, std::int32_t allowMs = 1) {
        return window->Add<EditTimeLength>(200, 10, 100, 22, "", 0,
                                           ResourceList{{"CAPTION", "Default length for mix"},
                                                        {"ALLOWNEGATIVE", allowNegative},
                                                        {"ALLOWMS", allowMs},
                                                        {"STATICLIMIT", 30}});
    }
    // Types into the field as the user does, then leaves it with Tab.
    void TypeInto(EditField& field, const std::string& text) {
        SetFocus(field.hwnd);
        driver.RunUntilIdle();
        // Selects the whole text, so that typing replaces the old content instead of adding to it.
        SendMessage(field.hwnd, EM_SETSEL, 0, -1);
        driver.TypeText(text);
        // The typed keys pass through the message queue; running it empty puts them in the field
        // before a test reads the text.
        driver.RunUntilIdle();
    }
    // Tab moves the focus to another control, and losing the focus is what makes the field check
    // and rewrite its text.
    void Leave() { Press(VK_TAB); }
};

// Digits after the point are a count of milliseconds, not a decimal fraction: 1:30.5 is 90000 + 5
// = 90005. Seconds may pass 59, so 75:99 is 75 * 60 + 99 = 4599 seconds. A missing or unreadable
// part after the colon counts as zero, yet a stray character right after digits is refused: 1:x is
// one minute, 1x is an error. The last row is refused because its milliseconds would not fit in an
// int.
TEST_F(EditFieldsTest, TimeTextsAndTheirMilliseconds) {
    struct Case {
        const char* text;
        std::int32_t allowNegative;
        bool valid;
        int milliseconds;
    } cases[] = {
        {"", 0, true, 0},
        {"90", 0, true, 90000},
        {"1:30", 0, true, 90000},
        {" 1 : 30 ", 0, true, 90000},
        {"1:30.5", 0, true, 90005},
        {"1:30.500", 0, true, 90500},
        {"1:30.250", 0, true, 90250},
        {"0,250", 0, true, 250},
        {"1.5", 0, true, 1005},
        {"75:99", 0, true, 4599000},
        {"1:", 0, true, 60000},
        {"1:x", 0, true, 60000},
        {"abc", 0, true, 0},
        {"1:30.", 0, true, 90000},
        {"1:30.1000", 0, false, 0},
        {"1:2:3", 0, false, 0},
        {"1x", 0, false, 0},
        {"1:30x", 0, false, 0},
        {"1.x", 0, false, 0},
        {"-1:00", 0, false, 0},
        {"-1:00", 1, true, -60000},
        {"99999999:00", 0, false, 0},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.text);
        EditTimeLength& field = TimeField(one.allowNegative);
        // No row expects -1, so a value left unwritten fails the check below.
        int milliseconds = -1;
        EXPECT_EQ(field.ParseTime(one.text, milliseconds), one.valid);
        EXPECT_EQ(field.Validate(one.text), one.valid);
        EXPECT_EQ(field.Refusal(one.text).empty(), one.valid);
        field.SetText(one.text);
        field.GetValue(milliseconds);
        // SetText stores even a refused text, and GetValue then reads it as 0.
        EXPECT_EQ(milliseconds, one.valid ? one.milliseconds : 0);
        // Removing destroys the field, so the reference is dead from here and the next row starts
        // with a new one in the same place.
        window->Remove(field);
    }
}

// Values are cut, not rounded, when milliseconds are hidden: 59999 shows 0:59. Minutes do not roll
// over into hours, so 3723000 is 62:03.000, and the sign stands before the minutes even when they
// are zero.
TEST_F(EditFieldsTest, TimeValuesAreShownInTheFieldsForm) {
    struct Case {
        int milliseconds;
        std::int32_t allowMs;
        const char* shown;
    } cases[] = {
        {90500, 1, "1:30.500"},    {90500, 0, "1:30"}, {-1500, 1, "-0:01.500"},
        {3723000, 1, "62:03.000"}, {0, 0, "0:00"},     {59999, 0, "0:59"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.shown);
        EditTimeLength& field = TimeField(1, one.allowMs);
        field.SetValue(one.milliseconds);
        EXPECT_EQ(field.GetText(), one.shown);
        window->Remove(field);
    }
}

// Leaving the field rewrites the text from its value: 90 becomes 1:30.000, and 1:5 becomes 1:05
// because it means five seconds, not fifty.
TEST_F(EditFieldsTest, WhatAPersonTypesIsShownBackNormalised) {
    struct Case {
        const char* typed;
        std::int32_t allowMs;
        const char* shown;
        int milliseconds;
    } cases[] = {
        {"90", 1, "1:30.000", 90000},
        {"1:30", 1, "1:30.000", 90000},
        {"1:30.250", 1, "1:30.250", 90250},
        {"90", 0, "1:30", 90000},
        {"1:5", 0, "1:05", 65000},
        // Without milliseconds shown, a text that has some keeps its form.
        {"1:30.250", 0, "1:30.250", 90250},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.typed);
        EditTimeLength& field = TimeField(0, one.allowMs);
        TypeInto(field, one.typed);
        Leave();
        EXPECT_EQ(field.GetText(), one.shown);
        int milliseconds = 0;
        field.GetValue(milliseconds);
        EXPECT_EQ(milliseconds, one.milliseconds);
        EXPECT_TRUE(driver.MessageBoxes().empty());
        window->Remove(field);
    }
}

TEST_F(EditFieldsTest, ARefusedTextSaysWhyAndTheLastValidValueStays) {
    struct Case {
        const char* typed;
        const char* reason;
    } cases[] = {
        {"1:30.1000", "milliseconds go from 0 to 999"},
        {"1:2:3", "one colon at most"},
        {"-0:05", "negative time is not allowed"},
        {"1:30-", "such as 1:30.250"},
    };
    EditTimeLength& field = TimeField();
    // Sets the value that each refusal below must bring back, shown as 1:00.000.
    field.SetValue(60000);
    for (const Case& one : cases) {
        SCOPED_TRACE(one.typed);
        // The driver keeps its boxes from row to row, so the check is for exactly one more than
        // before.
        std::size_t boxes = driver.MessageBoxes().size();
        TypeInto(field, one.typed);
        // The refused text stays visible while the field has the focus; it is replaced only on
        // leaving.
        EXPECT_EQ(field.GetText(), one.typed);
        Leave();
        EXPECT_EQ(field.GetText(), "1:00.000");
        int milliseconds = 0;
        field.GetValue(milliseconds);
        EXPECT_EQ(milliseconds, 60000);
        ASSERT_EQ(driver.MessageBoxes().size(), boxes + 1);
        const std::string& text = driver.MessageBoxes().back().text;
        EXPECT_NE(text.find("Default length for mix"), std::string::npos) << text;
        EXPECT_NE(text.find(one.reason), std::string::npos) << text;
        EXPECT_NE(text.find("1:00.000"), std::string::npos) << text;
    }
    // A valid entry becomes the value kept from then on.
    TypeInto(field, "2:00");
    Leave();
    // The refusal now falls back to 2:00.000 and no longer to the 1:00.000 set at the start.
    TypeInto(field, "2:00.5000");
    Leave();
    EXPECT_EQ(field.GetText(), "2:00.000");
}

// The number is written even when the text is refused, with what was read up to that point: 12a
// gives 12, and 101 against a limit of 100 gives 101. With a lower limit of 0, -1 is refused and
// gives 0. A decimal needs digits on both sides of its separator, which may be a point or a comma.
TEST_F(EditFieldsTest, NumberTextsWithinTheirLimits) {
    struct Case {
        const char* text;
        std::int32_t limInf;
        std::int32_t limSup;
        std::int32_t supportsFloat;
        bool valid;
        double number;
    } cases[] = {
        {"12", INT32_MIN, INT32_MAX, 0, true, 12},
        {"  -12  ", INT32_MIN, INT32_MAX, 0, true, -12},
        {"- 12", INT32_MIN, INT32_MAX, 0, true, -12},
        {"", INT32_MIN, INT32_MAX, 0, false, 0},
        {".5", INT32_MIN, INT32_MAX, 0, false, 0},
        {"12a", INT32_MIN, INT32_MAX, 0, false, 12},
        {"-1", 0, INT32_MAX, 0, false, 0},
        {"100", 0, 100, 0, true, 100},
        {"101", 0, 100, 0, false, 101},
        {"1.5", INT32_MIN, INT32_MAX, 0, false, 1},
        {"1.5", INT32_MIN, INT32_MAX, 1, true, 1.5},
        {"1,5", INT32_MIN, INT32_MAX, 1, true, 1.5},
        {"-2.25", INT32_MIN, INT32_MAX, 1, true, -2.25},
        {"1,25", INT32_MIN, INT32_MAX, 1, true, 1.25},
        {"1.", INT32_MIN, INT32_MAX, 1, false, 1},
        {"1.x", INT32_MIN, INT32_MAX, 1, false, 1},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.text);
        EditNumber& field =
            window->Add<EditNumber>(120, 10, 80, 22, "", 0,
                                    ResourceList{{"LIMINF", one.limInf},
                                                 {"LIMSUP", one.limSup},
                                                 {"SUPPORTSFLOAT", one.supportsFloat}});
        // No row expects -99, so this shows that ParseNumber writes its result for refused texts
        // too.
        double number = -99;
        EXPECT_EQ(field.ParseNumber(one.text, number), one.valid);
        EXPECT_DOUBLE_EQ(number, one.number);
        EXPECT_EQ(field.Refusal(one.text).empty(), one.valid);
        window->Remove(field);
    }
}

TEST_F(EditFieldsTest, NumberValuesInAndOut) {
    EditNumber& whole = window->Add<EditNumber>(120, 10, 80, 22, "", 0, ResourceList{});
    EditNumber& decimal =
        window->Add<EditNumber>(120, 40, 80, 22, "", 0, ResourceList{{"SUPPORTSFLOAT", 1}});
    struct Case {
        const char* text;
        int expected;  // the integer read, from 7 before
    } cases[] = {{"2.7", 2}, {"-2.7", -2}, {"abc", 7}, {"15", 15}};
    for (const Case& one : cases) {
        SCOPED_TRACE(one.text);
        decimal.SetText(one.text);
        // Reading a decimal into an int cuts toward zero, so -2.7 gives -2. A text without a
        // number leaves the variable alone, which is why abc still yields 7.
        int value = 7;
        decimal.GetValue(value);
        EXPECT_EQ(value, one.expected);
    }
    decimal.SetValue(120.5);
    // A double is written with six decimals, whatever it needs.
    EXPECT_EQ(decimal.GetText(), "120.500000");
    double read = 0;
    decimal.GetValue(read);
    EXPECT_DOUBLE_EQ(read, 120.5);
    whole.SetValue(-42);
    EXPECT_EQ(whole.GetText(), "-42");
}

// Characters are dropped one by one as they are typed, so what remains can be a different number:
// without SUPPORTSFLOAT, 12a.5 loses its letter and its point and becomes 125.
TEST_F(EditFieldsTest, TypingKeepsOnlyWhatTheFieldTakes) {
    struct Case {
        std::int32_t supportsFloat;
        const char* typed;
        const char* kept;
    } cases[] = {{0, "12a.5", "125"}, {1, "12a.5", "12.5"}, {1, "-3,x5", "-3,5"}};
    for (const Case& one : cases) {
        SCOPED_TRACE(one.typed);
        EditNumber& field = window->Add<EditNumber>(
            120, 10, 80, 22, "", 0, ResourceList{{"SUPPORTSFLOAT", one.supportsFloat}});
        TypeInto(field, one.typed);
        EXPECT_EQ(field.GetText(), one.kept);
        window->Remove(field);
    }
    EditTimeLength& time = TimeField();
    TypeInto(time, "1h:3m0.s25");
    EXPECT_EQ(time.GetText(), "1:30.25");
}

TEST_F(EditFieldsTest, LabelStandsLeftOfTheFieldAndGoesWithIt) {
    EditNumber& field = window->Add<EditNumber>(
        120, 50, 80, 22, "", 0,
        ResourceList{
            {"READONLY", 1}, {"CAPTION", "BPM"}, {"SUPPORTSFLOAT", 1}, {"STATICLIMIT", 15}});
    ASSERT_NE(field.label, nullptr);
    EXPECT_EQ(field.label->X(), 15);
    // STATICLIMIT sets the label's left edge, 15, and the label ends 5 short of the field at 120.
    // Right alignment then puts the caption next to the field.
    EXPECT_EQ(field.label->X() + field.label->Width(), 115);
    EXPECT_EQ(HeadlessDriver::Text(field.label->hwnd), "BPM");
    EXPECT_NE(field.label->style & SS_RIGHT, 0u);
    // The window lists the field (after its button), not the label.
    EXPECT_EQ(window->Children().size(), 2u);
    HWND label = field.label->hwnd;
    window->Remove(field);
    EXPECT_FALSE(IsWindow(label));
}

// With LABELPOS 1 the label takes the field's left edge and ends where the field begins: 80 - 20 =
// 60.
TEST_F(EditFieldsTest, LabelAboveTheFieldIsCentred) {
    EditField& field = window->Add<EditField>(
        60, 80, 200, 22, "", 0, ResourceList{{"CAPTION", "Comment"}, {"LABELPOS", 1}});
    ASSERT_NE(field.label, nullptr);
    EXPECT_EQ(field.label->X(), 60);
    EXPECT_EQ(field.label->Y(), 60);
    EXPECT_EQ(field.label->Width(), 140);
    EXPECT_EQ(field.label->Height(), 20);
    EXPECT_NE(field.label->style & SS_CENTER, 0u);
}

TEST_F(EditFieldsTest, MultiLineLengthsLeaveOutTheLineBreaks) {
    EditField& notes =
        window->Add<EditField>(10, 10, 200, 60, "", 0, ResourceList{{"MULTILINE", 1}});
    notes.SetText("ab\r\ncde");
    EXPECT_EQ(notes.GetLineCount(), 2);
    EXPECT_EQ(notes.GetLineLength(1), 3);
    EXPECT_EQ(notes.GetTextLength(), 5);
    EditField& plain = window->Add<EditField>(10, 80, 200, 22, "start", 0, ResourceList{});
    EXPECT_EQ(plain.GetText(), "start");
    // A null text is accepted and empties the field.
    plain.SetText(nullptr);
    EXPECT_EQ(plain.GetText(), "");
}

// Puts one field of each kind in a single picture, with the focus in the time field. It compares
// nothing itself.
TEST_F(EditFieldsTest, Screenshot) {
    EditTimeLength& mix = TimeField();
    mix.SetValue(90500);
    EditNumber& bpm = window->Add<EditNumber>(
        200, 40, 100, 22, "", 0,
        ResourceList{
            {"READONLY", 1}, {"CAPTION", "BPM"}, {"SUPPORTSFLOAT", 1}, {"STATICLIMIT", 30}});
    bpm.SetValue(128.25);
    EditField& title = window->Add<EditField>(
        200, 70, 200, 22, "", 0, ResourceList{{"CAPTION", "Title"}, {"STATICLIMIT", 30}});
    title.SetText("Night drive (extended)");
    SetFocus(mix.hwnd);
    Screenshot("toolkit-edit-fields");
}

}  // namespace
