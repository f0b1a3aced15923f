#pragma once

#include "audio/TestHome.h"

#include "audio/TovCore.h"
#include "ui/editor/TovUi.h"
#include "ui/room/TovView.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace actionstest
{
/** A main UI on its own core, with HOME pointing at a private folder for the presets, the
    tape's recent list and every other file the UI writes. The hooks are not installed, so
    tests call the actions themselves. */
struct ActionsRig
{
    TestHome home; // first in, last out: everything below may write under HOME
    TovCore core;
    std::unique_ptr<TovUi> ui;

    ActionsRig()
        : ui (std::make_unique<TovUi> (core, false))
    {
    }
    ~ActionsRig() { ui.reset(); }

    TovView& view() { return *ui->view; }
    Engine::Params& params() { return core.engine.params; }
};

/** Runs the message loop until done() or until limitMs have passed; true when done. The limit
    is only a guard against a hang: the loop ends as soon as the condition holds. */
inline bool pumpUntil (const std::function<bool()>& done, int limitMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (limitMs);
    while (!done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return done();
}

/** Sets or clears environment variables for one test and puts the old values back. */
class ScopedEnvironment
{
public:
    ~ScopedEnvironment()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        {
            if (it->second.has_value())
                ::setenv (it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv (it->first.c_str());
        }
    }

    /** An empty optional removes the variable. */
    void set (const std::string& name, std::optional<std::string> value)
    {
        const char* old = std::getenv (name.c_str());
        saved.emplace_back (name, old != nullptr ? std::optional<std::string> (old) : std::nullopt);
        if (value.has_value())
            ::setenv (name.c_str(), value->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

/** A 16-bit mono WAV of the given length: a quiet sine, enough for the tape to decode. */
inline bool writeWav (const juce::File& file, double seconds, double rate = 8000.0)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (!stream->openedOk())
        return false;
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, 1, 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();

    const auto frames = static_cast<int> (seconds * rate);
    juce::AudioBuffer<float> buffer (1, frames);
    for (int i = 0; i < frames; ++i)
        buffer.setSample (0, i, 0.25f * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * (float) i / (float) rate));
    return writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}
} // namespace actionstest
