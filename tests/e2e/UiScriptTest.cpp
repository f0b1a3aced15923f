/*
 * Checks how script text becomes a list of steps, without opening an editor or loading a plug-in.
 * The parser returns whether it succeeded and fills two outputs, the steps and a message. One
 * table pairs good lines with the step each must yield, another pairs bad lines with the message
 * each must yield. Between them, a short script checks that steps keep the line numbers of the
 * text as written, which the error messages also count by.
 */
#include "tools/host/UiScript.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

namespace
{
using Kind = tovhost::UiStep::Kind;

struct GoodLine
{
    const char* line;
    Kind kind;
    // Whole-number arguments in the order written, with defaults filled in: "drag 1 2 30 40"
    // expects a fifth number, 10, for its steps. In "await-colour" the colour goes to the text
    // instead, so 16 follows straight after the box's 40.
    std::vector<int> numbers;
    const char* text;
    // Compared as text, since a parameter's value may be a name such as "Hall" as well as a
    // number.
    const char* value;
    bool normalised;
    // -1 stands for a line that gives no tolerance.
    double tolerance;
};

TEST (UiScript, ParsesEachCommandWithItsArguments)
{
    // Spaces matter in some rows. A file name may contain them: "drop my take 2.wav 7 8" takes its
    // last two words as the point and the rest as the name. "type" drops the one space after the
    // command and the trailing one but keeps the others, so the text starts with a space.
    const GoodLine cases[] = {
        { "wait 250", Kind::wait, { 250 }, "", "", false, -1.0 },
        { "settle 8000", Kind::settle, { 8000 }, "", "", false, -1.0 },
        { "await-picture the room.png 15 60000", Kind::awaitPicture, { 15, 60000 }, "the room.png", "", false, -1.0 },
        { "await-colour 110 175 340 40 84581f 16 400 60000", Kind::awaitColour, { 110, 175, 340, 40, 16, 400, 60000 }, "84581f", "", false, -1.0 },
        { "click 10 20", Kind::click, { 10, 20 }, "", "", false, -1.0 },
        { "double-click 3 4", Kind::doubleClick, { 3, 4 }, "", "", false, -1.0 },
        { "drag 1 2 30 40", Kind::drag, { 1, 2, 30, 40, 10 }, "", "", false, -1.0 },
        { "drag 1 2 30 40 3", Kind::drag, { 1, 2, 30, 40, 3 }, "", "", false, -1.0 },
        { "wheel 5 6 -2", Kind::wheel, { 5, 6, -2 }, "", "", false, -1.0 },
        { "key ctrl+s", Kind::key, {}, "ctrl+s", "", false, -1.0 },
        { "type  two  spaces ", Kind::type, {}, " two  spaces", "", false, -1.0 },
        { "drop my take 2.wav 7 8", Kind::drop, { 7, 8 }, "my take 2.wav", "", false, -1.0 },
        { "resize 800 450", Kind::resize, { 800, 450 }, "", "", false, -1.0 },
        { "reopen", Kind::reopen, {}, "", "", false, -1.0 },
        { "open-second", Kind::openSecond, {}, "", "", false, -1.0 },
        { "close-second", Kind::closeSecond, {}, "", "", false, -1.0 },
        { "expect-change 5000", Kind::expectChange, { 5000 }, "", "", false, -1.0 },
        { "set-param input -6", Kind::setParam, {}, "input", "-6", false, -1.0 },
        { "set-param reverb_mode Hall", Kind::setParam, {}, "reverb_mode", "Hall", false, -1.0 },
        { "set-param drive 0.25 normalised", Kind::setParam, {}, "drive", "0.25", true, -1.0 },
        { "expect-param input 24", Kind::expectParam, {}, "input", "24", false, -1.0 },
        { "expect-param input 24 0.5", Kind::expectParam, {}, "input", "24", false, 0.5 },
        { "expect-param input 1 0.01 normalised", Kind::expectParam, {}, "input", "1", true, 0.01 },
        { "snapshot opened", Kind::snapshot, {}, "opened", "", false, -1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        std::vector<tovhost::UiStep> steps;
        juce::String message;
        ASSERT_TRUE (tovhost::parseUiScript (c.line, steps, message)) << message;
        // This has to stop the test on failure, because the checks below read the first step,
        // which an empty list does not have.
        ASSERT_EQ (steps.size(), 1u);
        EXPECT_EQ (steps[0].kind, c.kind);
        EXPECT_EQ (steps[0].numbers, c.numbers);
        EXPECT_EQ (steps[0].text, juce::String (c.text));
        EXPECT_EQ (steps[0].value, juce::String (c.value));
        EXPECT_EQ (steps[0].normalised, c.normalised);
        EXPECT_DOUBLE_EQ (steps[0].tolerance, c.tolerance);
    }
}

TEST (UiScript, SkipsCommentsAndBlankLinesAndKeepsLineNumbers)
{
    std::vector<tovhost::UiStep> steps;
    juce::String message;
    ASSERT_TRUE (tovhost::parseUiScript ("# open\n\n  wait 10\r\nsnapshot a\n", steps, message)) << message;
    ASSERT_EQ (steps.size(), 2u);
    EXPECT_EQ (steps[0].line, 3);
    EXPECT_EQ (steps[1].line, 4);
}

TEST (UiScript, NamesTheFirstBadLine)
{
    // Rows cover missing, extra and malformed arguments as well as well-formed numbers out of
    // range, such as a box of zero width or a drag of zero steps.
    const std::pair<const char*, const char*> cases[] = {
        { "jump 1 2", "Line 2: unknown command \"jump\"." },
        { "wait", "Line 2: expected \"wait MS\", not \"wait\"." },
        { "wait -5", "Line 2: expected \"wait MS\"" },
        { "settle", "Line 2: expected \"settle MS\", not \"settle\"." },
        { "await-picture room.png 15", "Line 2: expected \"await-picture FILE DIFF MS\"" },
        { "await-colour 1 2 3 4 84581G 16 400 60000", "Line 2: expected \"await-colour X Y W H RRGGBB TOL COUNT MS\"" },
        { "await-colour 1 2 0 4 84581f 16 400 60000", "Line 2: expected \"await-colour X Y W H RRGGBB TOL COUNT MS\"" },
        { "await-colour 1 2 3 4 84581f 300 400 60000", "Line 2: expected \"await-colour X Y W H RRGGBB TOL COUNT MS\"" },
        { "click 10", "Line 2: expected \"click X Y\"" },
        { "click 10 y", "Line 2: expected \"click X Y\"" },
        { "drag 1 2 3 4 0", "Line 2: expected \"drag X1 Y1 X2 Y2 [STEPS]\"" },
        { "wheel 1 2 0", "Line 2: expected \"wheel X Y DY\"" },
        { "key ctrl s", "Line 2: expected \"key NAME\"" },
        { "drop 1 2", "Line 2: expected \"drop FILE X Y\"" },
        { "resize 0 300", "Line 2: expected \"resize W H\"" },
        { "reopen now", "Line 2: expected \"reopen\", not \"reopen now\"." },
        { "open-second 2", "Line 2: expected \"open-second\", not \"open-second 2\"." },
        { "expect-change", "Line 2: expected \"expect-change MS\", not \"expect-change\"." },
        { "set-param input", "Line 2: expected \"set-param ID VALUE [normalised]\"" },
        { "set-param input 2 normalised", "Line 2: a normalised value is a number from 0 to 1, not \"2\"." },
        { "expect-param input 1 wide", "Line 2: expected \"expect-param ID VALUE [TOL] [normalised]\"" },
        { "snapshot ../up", "Line 2: expected \"snapshot NAME\"" },
    };

    for (const auto& [line, expected] : cases)
    {
        SCOPED_TRACE (line);
        std::vector<tovhost::UiStep> steps;
        juce::String message;
        EXPECT_FALSE (tovhost::parseUiScript (juce::String ("wait 1\n") + line + "\nwait 1", steps, message));
        // Only the start is compared, so a row may leave out the part that quotes the refused
        // line.
        EXPECT_TRUE (message.startsWith (expected)) << message;
    }
}
} // namespace
} // namespace TOV_UNITY_ID
