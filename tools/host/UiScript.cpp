/*
 * Turns the text of a UI script into a list of checked steps; nothing is run here. parseUiScript
 * walks the lines and hands each command to parseLine, which finds its name in the syntaxes table
 * and then checks the words after it by the rules for that kind. Numbers go through wholeNumber
 * and number, which refuse text that is only partly numeric. What passes lands in a UiStep, whose
 * numbers, text and value mean something different for each kind. The first bad line ends the
 * parse with a message that quotes the line number.
 */
#include "tools/host/UiScript.h"

#include <cmath>

namespace tovhost
{
namespace
{
    // Accepts an optional minus sign and one to six digits, so the result lies between -999999 and
    // 999999 and getIntValue cannot overflow. "-12" gives -12, while "+5", "1.5", "12px" and
    // "1000000" are refused. value is left alone on failure.
    bool wholeNumber (const juce::String& text, int& value)
    {
        const auto trimmed = text.trim();
        const auto digits = trimmed.startsWithChar ('-') ? trimmed.substring (1) : trimmed;

        if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 6)
            return false;

        value = trimmed.getIntValue();
        return true;
    }

    bool number (const juce::String& text, double& value)
    {
        const auto trimmed = text.trim();
        char* end = nullptr;
        // strtod stops at the first character it cannot use and leaves end there. Only when end is
        // on the terminating zero was the whole text a number, so "0.5dB" fails. strtod also reads
        // "inf" and "nan", which the isfinite test turns away.
        value = std::strtod (trimmed.toRawUTF8(), &end);
        return trimmed.isNotEmpty() && end != nullptr && *end == 0 && std::isfinite (value);
    }

    // Ties a command's name to its kind and to the usage text quoted when its arguments are wrong.
    struct Syntax
    {
        const char* name;
        UiStep::Kind kind;
        const char* usage;
    };

    // A new command needs an entry here, a case in parseLine and its lines in uiScriptHelp. The
    // names must differ from each other, but their order is free, because parseLine compares whole
    // names.
    const Syntax syntaxes[] = {
        { "wait", UiStep::Kind::wait, "wait MS" },
        { "settle", UiStep::Kind::settle, "settle MS" },
        { "await-picture", UiStep::Kind::awaitPicture, "await-picture FILE DIFF MS" },
        { "await-colour", UiStep::Kind::awaitColour, "await-colour X Y W H RRGGBB TOL COUNT MS" },
        { "click", UiStep::Kind::click, "click X Y" },
        { "double-click", UiStep::Kind::doubleClick, "double-click X Y" },
        { "drag", UiStep::Kind::drag, "drag X1 Y1 X2 Y2 [STEPS]" },
        { "wheel", UiStep::Kind::wheel, "wheel X Y DY" },
        { "key", UiStep::Kind::key, "key NAME" },
        { "type", UiStep::Kind::type, "type TEXT" },
        { "drop", UiStep::Kind::drop, "drop FILE X Y" },
        { "resize", UiStep::Kind::resize, "resize W H" },
        { "host-resize", UiStep::Kind::hostResize, "host-resize W H" },
        { "reopen", UiStep::Kind::reopen, "reopen" },
        { "open-second", UiStep::Kind::openSecond, "open-second" },
        { "close-second", UiStep::Kind::closeSecond, "close-second" },
        { "expect-change", UiStep::Kind::expectChange, "expect-change MS" },
        { "set-param", UiStep::Kind::setParam, "set-param ID VALUE [normalised]" },
        { "expect-param", UiStep::Kind::expectParam, "expect-param ID VALUE [TOL] [normalised]" },
        { "snapshot", UiStep::Kind::snapshot, "snapshot NAME" },
    };

    /** Parses the whole numbers of a command; wants between least and most of them. */
    bool numbers (const juce::StringArray& words, int least, int most, std::vector<int>& out)
    {
        // The count is checked first, so a caller that gets true may index out up to least without
        // a further size test.
        if (words.size() < least || words.size() > most)
            return false;

        for (const auto& word : words)
        {
            int value = 0;
            if (! wholeNumber (word, value))
                return false;
            // Values are appended, so out must come in empty for the indices to match the words.
            // On a bad word the earlier ones stay in out, which does no harm as the step is then
            // dropped.
            out.push_back (value);
        }

        return true;
    }

    // Expects a trimmed line that is not empty. Fills step and returns true, or returns false with
    // problem set; step may be half filled then.
    bool parseLine (const juce::String& line, UiStep& step, juce::String& problem)
    {
        // Without a space in the line, name is the whole line and rest is empty, which is how
        // "reopen" arrives.
        const auto name = line.upToFirstOccurrenceOf (" ", false, false);
        const auto rest = line.fromFirstOccurrenceOf (" ", false, false).trim();
        auto words = juce::StringArray::fromTokens (rest, " \t", {});
        // Runs of blanks between arguments would otherwise leave empty words, and the word counts
        // tested below would be off.
        words.removeEmptyStrings();

        const Syntax* syntax = nullptr;
        for (const auto& candidate : syntaxes)
            if (name == candidate.name)
                syntax = &candidate;

        if (syntax == nullptr)
        {
            problem = "unknown command \"" + name + "\".";
            return false;
        }

        step.kind = syntax->kind;
        // Returns false as well as setting problem, so each case can end in one expression. It
        // reads syntax, which is known not to be null from here on.
        const auto wrong = [&]
        { problem = "expected \"" + juce::String (syntax->usage) + "\", not \"" + line + "\"."; return false; };

        switch (step.kind)
        {
            case UiStep::Kind::wait:
            case UiStep::Kind::settle:
            case UiStep::Kind::expectChange:
                // numbers must come first: step.numbers[0] exists only once it has returned true.
                // The other cases that index step.numbers rely on the same order.
                return numbers (words, 1, 1, step.numbers) && step.numbers[0] >= 0 ? true : wrong();
            case UiStep::Kind::click:
            case UiStep::Kind::doubleClick:
            case UiStep::Kind::resize:
            case UiStep::Kind::hostResize:
                if (! numbers (words, 2, 2, step.numbers))
                    return wrong();
                // Only the two resize commands need sizes of at least 1. Click points may be zero
                // or negative.
                if (step.kind != UiStep::Kind::click && step.kind != UiStep::Kind::doubleClick && (step.numbers[0] < 1 || step.numbers[1] < 1))
                    return wrong();
                return true;
            case UiStep::Kind::reopen:
            case UiStep::Kind::openSecond:
            case UiStep::Kind::closeSecond:
                return words.isEmpty() ? true : wrong();
            case UiStep::Kind::wheel:
                // The sign of the third number is the direction, so zero notches would ask for
                // nothing and is refused.
                return numbers (words, 3, 3, step.numbers) && step.numbers[2] != 0 ? true : wrong();
            case UiStep::Kind::drag:
                if (! numbers (words, 4, 5, step.numbers))
                    return wrong();
                // Fills in the default so that a parsed drag always carries five numbers: "drag 0
                // 0 50 20" gives 0, 0, 50, 20, 10.
                if (step.numbers.size() == 4)
                    step.numbers.push_back (10);
                return step.numbers[4] >= 1 ? true : wrong();
            case UiStep::Kind::key:
                step.text = rest;
                // With exactly one word, rest is that word, so "ctrl+s" passes and "ctrl + s" does
                // not.
                return words.size() == 1 ? true : wrong();
            case UiStep::Kind::type:
                // Everything after the single space that ends the command name, spaces kept.
                step.text = line.fromFirstOccurrenceOf (" ", false, false);
                return step.text.isNotEmpty() ? true : wrong();
            case UiStep::Kind::awaitColour:
            {
                // The colour is checked by itself because it is hexadecimal, and wholeNumber would
                // refuse one such as FF8000.
                if (words.size() != 8 || words[4].length() != 6 || ! words[4].containsOnly ("0123456789abcdefABCDEF"))
                    return wrong();
                step.text = words[4];
                auto numberWords = words;
                // Taking the colour out closes the gap, so the indices after it move down by one.
                // "await-colour 10 20 30 40 FF8000 8 50 2000" leaves 10, 20, 30, 40, 8, 50, 2000:
                // the tolerance is v[4], the count v[5] and the time v[6].
                numberWords.remove (4);
                if (! numbers (numberWords, 7, 7, step.numbers))
                    return wrong();
                const auto& v = step.numbers;
                return v[2] >= 1 && v[3] >= 1 && v[4] >= 0 && v[4] <= 255 && v[5] >= 1 && v[6] >= 0 ? true : wrong();
            }
            case UiStep::Kind::awaitPicture:
            case UiStep::Kind::drop:
            {
                // The file may hold spaces: the last two words are the point (or the numbers).
                if (words.size() < 3)
                    return wrong();
                std::vector<int> point;
                // Stepping back two from the end needs the size test above.
                if (! numbers (juce::StringArray (words.strings.end() - 2, 2), 2, 2, point))
                    return wrong();
                step.numbers = point;
                // Cuts the last two words off one at a time, working on rest and not on words so
                // that the spaces inside the file name survive. "my file.wav 40 60" becomes "my
                // file.wav 40" and then "my file.wav".
                step.text = rest.upToLastOccurrenceOf (" ", false, false).trim().upToLastOccurrenceOf (" ", false, false).trim();
                return true;
            }
            case UiStep::Kind::setParam:
            case UiStep::Kind::expectParam:
            {
                // The word counts as the flag only after an ID and a value. In "set-param mode
                // normalised" it is the value itself. Removing it here lets the count below ignore
                // it.
                if (words.size() >= 3 && words[words.size() - 1] == "normalised")
                {
                    step.normalised = true;
                    words.remove (words.size() - 1);
                }

                const auto most = step.kind == UiStep::Kind::expectParam ? 3 : 2;
                if (words.size() < 2 || words.size() > most)
                    return wrong();

                step.text = words[0];
                // Kept as text, since it may be an item name that only the parameter can resolve.
                step.value = words[1];

                // A third word can only be the tolerance of expect-param, because set-param stops
                // at two. Without one, step.tolerance keeps its initial -1, which no script can
                // give as negative tolerances are refused.
                if (words.size() == 3 && (! number (words[2], step.tolerance) || step.tolerance < 0.0))
                    return wrong();

                // Only normalised values have a range known without the plug-in, so only these are
                // checked while parsing.
                if (step.normalised)
                {
                    double value = 0.0;
                    if (! number (step.value, value) || value < 0.0 || value > 1.0)
                    {
                        problem = "a normalised value is a number from 0 to 1, not \"" + step.value + "\".";
                        return false;
                    }
                }
                return true;
            }
            case UiStep::Kind::snapshot:
                step.text = rest;
                // Separators are refused so that the name cannot point into another folder.
                if (words.size() != 1 || rest.containsAnyOf ("/\\"))
                    return wrong();
                return true;
        }

        // Every kind has returned by now; this covers a kind that is added without a case of its
        // own.
        return wrong();
    }
} // namespace

// Appends to steps without clearing it. After a failure it still holds the steps before the bad
// line, so use it only when this returns true.
bool parseUiScript (const juce::String& script, std::vector<UiStep>& steps, juce::String& message)
{
    juce::StringArray lines;
    lines.addLines (script);

    // Skipped lines are counted too, so the number in step.line and in message is the one a text
    // editor shows.
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();

        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        UiStep step;
        step.line = i + 1;
        juce::String problem;

        if (! parseLine (line, step, problem))
        {
            message = "Line " + juce::String (i + 1) + ": " + problem;
            return false;
        }

        steps.push_back (step);
    }

    return true;
}

// Written by hand, not built from the syntaxes table, so a change to a command's arguments has to
// be made in both.
juce::String uiScriptHelp()
{
    return R"(Script commands, one a line (# starts a comment); X Y are editor pixels:
  wait MS                  run the message loop for MS milliseconds, so the UI settles
  settle MS                run the message loop until the editor's picture holds still
                           (three frames 50 ms apart agree and it is not one flat colour),
                           at most MS milliseconds; never fails
  await-picture FILE DIFF MS
                           run the message loop until the editor looks like the picture FILE
                           (scaled to cover the editor, centred, bottom edges together): the
                           mean brightness difference at most DIFF (0..255); fails after MS ms
  await-colour X Y W H RRGGBB TOL COUNT MS
                           run the message loop until at least COUNT pixels of the area
                           X Y W H are the colour RRGGBB, each channel within TOL; fails
                           after MS ms
  click X Y                left button press and release
  double-click X Y         two clicks in quick succession
  drag X1 Y1 X2 Y2 [STEPS] press, move in STEPS steps (default 10), release
  wheel X Y DY             DY wheel notches, positive away from the user (up)
  key NAME                 a key with optional modifiers: ctrl+s, shift+tab, alt+F4, F1,
                           escape, space, return, tab, backspace, delete, left, up, a, 7, ...
  type TEXT                types the rest of the line as it stands
  drop FILE X Y            drops FILE (relative to the working folder) on the editor at X Y
  resize W H               asks the editor for a new size; the window follows what it takes
  reopen                   closes the editor as a host does and opens a new one on the same
                           plug-in instance, at the size the plug-in chooses
  open-second              creates a second instance of the bundle and opens its editor in a
                           window of its own below the first, with audio of its own; as in
                           Ardour, every editor gets the host's one run loop
  close-second             closes the second editor as a host does when the user removes the
                           instance, and deletes the instance
  expect-change MS         run the message loop until the editor's picture differs from the
                           one it showed when the command began; fails after MS ms (an
                           editor whose timers stopped stays still)
  set-param ID VALUE [normalised]
                           sets a parameter from the host, VALUE in its own units as --set
                           (number, item index or item name), or 0..1 with "normalised"
  expect-param ID VALUE [TOL] [normalised]
                           fails unless the parameter reaches VALUE within TOL (default
                           0.001 of the value, or 0.001 normalised) within 5 s
  snapshot NAME            writes NAME.png of the editor as shown on the screen
)";
}
} // namespace tovhost
