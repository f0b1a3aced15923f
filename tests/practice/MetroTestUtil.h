/*
 * Helpers shared by the metronome's settings tests: one compares two settings field by field, the
 * others turn XML text into an element and an element into a plain list. Their checks are
 * non-fatal, so a test goes on after a mismatch and reports each field that differs.
 */
#pragma once

#include "practice/Metronome.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace MetroTest
{
    /** Every field equal; the float volume exactly. */
    inline void expectSameConfig (const MetroConfig& a, const MetroConfig& b)
    {
        EXPECT_EQ (a.start, b.start);
        EXPECT_EQ (a.end, b.end);
        EXPECT_EQ (a.step, b.step);
        EXPECT_EQ (a.mode, b.mode);
        EXPECT_EQ (a.stepDurationSec, b.stepDurationSec);
        EXPECT_EQ (a.rampSec, b.rampSec);
        EXPECT_EQ (a.loop, b.loop);
        EXPECT_EQ (a.halfSpeed, b.halfSpeed);
        EXPECT_EQ (a.beatsPerMeasure, b.beatsPerMeasure);
        EXPECT_EQ (a.subdivision, b.subdivision);
        EXPECT_EQ (a.feel, b.feel);
        EXPECT_EQ (a.sound, b.sound);
        EXPECT_EQ (a.clickVolume, b.clickVolume);
        EXPECT_EQ (a.mutes, b.mutes);
    }

    /** The element's attributes as (name, text) pairs, in document order. */
    inline std::vector<std::pair<juce::String, juce::String>> attributesOf (const juce::XmlElement& e)
    {
        std::vector<std::pair<juce::String, juce::String>> out;
        for (int i = 0; i < e.getNumAttributes(); ++i)
            out.emplace_back (e.getAttributeName (i), e.getAttributeValue (i));
        return out;
    }

    /* The caller owns the element. The text is added to the failure message, so a slip in a
       literal can be seen in the test output. */
    inline std::unique_ptr<juce::XmlElement> parse (const char* text)
    {
        auto e = juce::parseXML (juce::String (text));
        EXPECT_NE (e, nullptr) << text;
        return e;
    }
}
