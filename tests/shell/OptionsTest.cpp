/*
 * Checks the text form of the options record: formatting, parsing, and the splitter that cuts a
 * text into key and value. Parsing changes a record in place, so keys missing from the text keep
 * the value they had. It returns the number of characters consumed, or throws ErrorText with the
 * message to show. Fields read before a fault stay changed, and the tests rely on that by
 * comparing whole records.
 */
#include <gtest/gtest.h>

#include "shell/Options.h"
#include "shell/globals.h"
#include "shell/tempolink.h"

namespace {

// The exact text FormatOptions gives for the defaults, so the order of the lines and the empty
// line at the end count as well.
const char* const kDefaultsText =
    "useTempolink=1\nuseFadingDetection=1\nmainShowSignal=1\nmainShowAnalyzer=1\n"
    "partnerShowSignal=1\npartnerShowAnalyzer=1\nuseFadeIn=1\nuseFadeOut=1\n"
    "defaultMixingLen=12000\ndefaultFadingLen=5000\ndefaultPitchingLen=15000\n"
    "defaultStartAt=5000\ndefaultStopAt=-5000\nnumLevelBuffers=6\nupdatesPerSecond=10\n"
    "splitPitching=0\nuseHalfDouble=1\nuseBarAlign=1\nuseLoudness=1\nloudnessTarget=-14\n"
    "endConfig=1\n\n";

// A file as written before useHalfDouble, useBarAlign, useLoudness and
// loudnessTarget existed.
const char* const kOlderText =
    "useTempolink=1\nuseFadingDetection=1\nmainShowSignal=1\nmainShowAnalyzer=1\n"
    "partnerShowSignal=1\npartnerShowAnalyzer=1\nuseFadeIn=1\nuseFadeOut=1\n"
    "defaultMixingLen=9000\ndefaultFadingLen=5000\ndefaultPitchingLen=15000\n"
    "defaultStartAt=5000\ndefaultStopAt=-5000\nnumLevelBuffers=6\nupdatesPerSecond=10\n"
    "splitPitching=1\nendConfig=1\n\n";

// Every field different from its default, negative values included.
Options Unusual() {
    // Being far from the defaults, these values show up a field that SetDefaults, formatting or
    // parsing leaves out. Two of them are the limits of a 32-bit int.
    Options options;
    options.useTempolink = 0;
    options.useFadingDetection = 0;
    options.mainShowSignal = 0;
    options.mainShowAnalyzer = 0;
    options.partnerShowSignal = 0;
    options.partnerShowAnalyzer = 0;
    options.useFadeIn = 0;
    options.useFadeOut = 0;
    options.defaultMixingLen = 7;
    options.defaultFadingLen = -1;
    options.defaultPitchingLen = 2147483647;
    // The lowest int is written as a subtraction because 2147483648 does not fit in an int, and
    // the minus sign would be applied to it only afterwards.
    options.defaultStartAt = -2147483647 - 1;
    options.defaultStopAt = 0;
    options.numLevelBuffers = 3;
    options.updatesPerSecond = 25;
    options.splitPitching = 1;
    options.useHalfDouble = 0;
    options.useBarAlign = 0;
    options.useLoudness = 0;
    options.loudnessTarget = -23;
    return options;
}

TEST(Options, AFileWithoutTheNewerLinesReadsThemAsOn) {
    // The new record holds the defaults, and the parser leaves the four absent keys as they are.
    // That is where the 1, 1, 1 and -14 below come from.
    Options options;
    options.ParseOptions(kOlderText);
    EXPECT_EQ(options.useHalfDouble, 1);
    EXPECT_EQ(options.useBarAlign, 1);
    EXPECT_EQ(options.useLoudness, 1);
    EXPECT_EQ(options.loudnessTarget, -14);
    EXPECT_EQ(options.defaultMixingLen, 9000);
    EXPECT_EQ(options.splitPitching, 1);
    Options off;
    // A text need not name every option, but it has to reach an endConfig line.
    off.ParseOptions("useHalfDouble=0\nuseBarAlign=0\nendConfig=1\n");
    EXPECT_EQ(off.useHalfDouble, 0);
    EXPECT_EQ(off.useBarAlign, 0);
    off.ParseOptions("useLoudness=0\nendConfig=1\n");
    EXPECT_EQ(off.useLoudness, 0);
}

TEST(SplitKeyValueLine, SplitsAndCountsWhatItConsumed) {
    std::string key, value;
    // "a=b" is 3 characters and the two CR LF pairs add 4, so 7 are consumed and the next call
    // would start at "c=d".
    EXPECT_EQ(SplitKeyValueLine("a=b\r\n\r\nc=d", key, 128, value, 2048), 7u);
    EXPECT_EQ(key, "a");
    EXPECT_EQ(value, "b");
    // The key runs across line ends; the value stops at the first CR, LF or NUL.
    EXPECT_EQ(SplitKeyValueLine("\nx=1=2", key, 128, value, 2048), 6u);
    // The split is at the first '=', so the second one belongs to the value, and all 6 characters
    // are consumed.
    EXPECT_EQ(key, "\nx");
    EXPECT_EQ(value, "1=2");
    // The length is given because a plain literal would end at the NUL. Only "k=v" is consumed, 3
    // characters: unlike a line end, the NUL is not skipped.
    EXPECT_EQ(SplitKeyValueLine(std::string("k=v\0w\n", 6), key, 128, value, 2048), 3u);
    EXPECT_EQ(value, "v");
    // Long keys and values are cut to the buffer sizes, and all of the line is
    // still consumed.
    EXPECT_EQ(SplitKeyValueLine("abcdef=123456\nz", key, 4, value, 3), 14u);
    // A size counts the place of a closing NUL, so 4 leaves three characters and 3 leaves two. The
    // 14 consumed are 6 for the key, 1 for '=', 6 for the value and 1 for the line end.
    EXPECT_EQ(key, "abc");
    EXPECT_EQ(value, "12");
    // Zero means that no pair was found: there is no '=', a NUL comes before it, or the text is
    // empty.
    EXPECT_EQ(SplitKeyValueLine("no equals\n", key, 128, value, 2048), 0u);
    EXPECT_EQ(SplitKeyValueLine(std::string("a\0=b", 4), key, 128, value, 2048), 0u);
    EXPECT_EQ(SplitKeyValueLine("", key, 128, value, 2048), 0u);
}

TEST(Options, DefaultsFormatAsTheFileText) {
    // Starts from a record with no default in it, so a field that SetDefaults forgets would show.
    Options options = Unusual();
    options.SetDefaults();
    EXPECT_EQ(options, Options());
    EXPECT_EQ(options.FormatOptions(), kDefaultsText);
}

TEST(Options, FormattedTextParsesBackToTheSameRecord) {
    // Takes negative numbers and both int limits through formatting and parsing, where a lost sign
    // or an overflow would show.
    Options written = Unusual();
    std::string text = written.FormatOptions();
    Options read;
    // The empty last line is taken as a line end of "endConfig=1".
    EXPECT_EQ(read.ParseOptions(text), text.size());
    EXPECT_EQ(read, written);
}

TEST(Options, AcceptsAnyOrderCrLfAndTheOldKey) {
    // Empty lines after a value are line ends of that value.
    std::string text =
        "allowMusicMatch=yes\r\n\n\nsplitPitching=1\r\nuseFadeIn=0x\r\nallowMusicMatch=\r\n"
        "defaultStopAt=  -300\r\nendConfig=whatever\r\nthis line=is never read\n";
    Options options;
    // Parsing stops after the endConfig line, whatever its value, so the count is the offset of
    // "this". The old key allowMusicMatch may come twice and even be empty. "0x" reads as 0, and
    // the blanks before -300 are skipped.
    EXPECT_EQ(options.ParseOptions(text), text.find("this"));
    Options expected;
    expected.splitPitching = 1;
    expected.useFadeIn = 0;
    expected.defaultStopAt = -300;
    EXPECT_EQ(options, expected);
}

struct FaultCase {
    const char* what;
    // A std::string and not a pointer, because one case has a NUL in the middle.
    std::string text;
    std::string message;
};

TEST(Options, EachContentFaultNamesItselfAndKeepsTheFieldsReadBefore) {
    // The messages name the file after this global, so it is set before anything is parsed.
    programName = "pulsadeck";
    const FaultCase cases[] = {
        {"no endConfig line", "useFadeIn=0\nsplitPitching=1\n", "Bad or old options format"},
        {"an empty text", "", "Bad or old options format"},
        {"a key given twice", "useFadeIn=0\nsplitPitching=1\nuseFadeIn=1\nendConfig=1\n",
         "In pulsadeck.ini file, format error on line useFadeIn=1\n"},
        {"a key in the wrong case", "useFadeIn=0\nsplitPitching=1\nUseFadeIn=1\nendConfig=1\n",
         "In pulsadeck.ini file, format error on line UseFadeIn=1\n"},
        {"a blank before the '='", "useFadeIn=0\nsplitPitching=1\nuseFadeOut =1\n",
         "In pulsadeck.ini file, format error on line useFadeOut =1\n"},
        {"an empty value", "useFadeIn=0\nsplitPitching=1\nuseFadeOut=\nendConfig=1\n",
         "In pulsadeck.ini file, format error on line useFadeOut=\n"},
        {"a value that is no number", "useFadeIn=0\nsplitPitching=1\nuseFadeOut=on\n",
         "In pulsadeck.ini file, format error on line useFadeOut=on\n"},
        {"an empty first line joins the first key", "\nuseFadeIn=0\nsplitPitching=1\n",
         "In pulsadeck.ini file, format error on line \nuseFadeIn=0\n"},
        {"an unknown key", "useFadeIn=0\nsplitPitching=1\nendconfig=1\n",
         "In pulsadeck.ini file, format error on line endconfig=1\n"},
        {"a NUL before the end", std::string("useFadeIn=0\nsplitPitching=1\n\0endConfig=1\n", 40),
         "Bad or old options format"},
    };
    for (const FaultCase& c : cases) {
        Options options;
        // No case names this field, so 4321 must survive each fault. A parser that reset the
        // record first would be noticed.
        options.defaultMixingLen = 4321;
        std::string message;
        try {
            // If nothing is thrown the message stays empty, which matches none of the cases and so
            // fails.
            options.ParseOptions(c.text);
        } catch (const ErrorText& error) {
            message = error.Text();
        }
        EXPECT_EQ(message, c.message) << c.what;
        Options expected;
        expected.defaultMixingLen = 4321;
        // Eight of the ten texts begin with these two good lines, and their values must remain.
        // The empty text and the one starting with a line end fail before any field is set. For
        // the key given twice, the first value, 0, stays.
        if (c.text.starts_with("useFadeIn=0\nsplitPitching=1\n")) {
            expected.useFadeIn = 0;
            expected.splitPitching = 1;
        }
        EXPECT_EQ(options, expected) << c.what;
    }
}

}  // namespace
