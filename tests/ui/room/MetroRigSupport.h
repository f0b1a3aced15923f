#pragma once

#include "practice/Metronome.h"
#include "ui/room/TovView.h"

#include <gtest/gtest.h>

namespace RoomTest
{
/** A view without art with a metronome bound, on one of the metronome's pages. */
struct MetroViewRig
{
    Metronome metronome;
    TovView view{ {} };

    explicit MetroViewRig (const juce::String& page)
    {
        view.metronome = &metronome;
        metronome.setUiMode (page);
    }

    /** The face's cell with this id; a test failure when the page has none. */
    TovView::MetroCell cell (int id) const
    {
        for (const auto& c : view.metroCells())
            if (c.id == id)
                return c;
        ADD_FAILURE() << "no cell " << id;
        return {};
    }
};
} // namespace RoomTest
