#pragma once

#include "audio/engine/Engine.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstddef>

/** Every setting of Engine::Params in one table: its host parameter, its attribute in presets
    and the saved state, its range, default and unit, and the field it sets. Engine::Params
    starts from it, the processor registers its host parameters from it, presets read and
    write through it, and the main UI builds its controls and resets from it. Only the UI's
    stereo switch (Engine::Params::stereoOff) stands apart: nothing saves, resets or
    publishes it. */
namespace Settings
{
    /** Rows in host-parameter order, then the settings the host never sees. Hosts keep
        automation by index: a new host parameter goes at the end of the first group. */
    enum class Id
    {
        power, bypass, input, gate, gateThresh, gateRelease, gateDepth, comp, compSens, compOut,
        drive, level, eq, eq100, eq200, eq400, eq800, eq1K6, eq3K2, eqLevel, bass, mid, treble,
        presence, delay, delayTime, delayRepeats, delayMix, reverb, reverbMix, reverbDecay, master,
        width, metroSync, gateMuteMode, reverbMode, reverbTone, delayMode, delayHold, delayShortTime,
        eqWarm, driveEnabled,

        room, roomTail, roomNear, correctionOn, mono, liftOn, liftAmount, liftKnee, liftRiseMs,
        liftFallMs, correctionIrOn, rateLockOn
    };

    inline constexpr std::size_t numHostParameters = 42;

    enum class Kind
    {
        number, // a float field
        toggle, // a bool field; on the host a switch
        choice  // a float field holding an item index
    };

    using P = Engine::Params;

    /** One row. Range and default are in host units; the field holds host value x factor. */
    struct Setting
    {
        Id id;
        Kind kind;
        float defaultValue;
        float minimum;
        float maximum;
        std::atomic<float> P::* number = nullptr; // number and choice rows
        std::atomic<bool> P::* toggle = nullptr;  // toggle rows; none for the metronome's sync
        int eqBand = -1;                          // Engine::Params::eqDb[eqBand] instead of a member
        bool inverted = false;                    // the switch is on while the field is false

        const char* hostId = nullptr; // no host parameter when null
        const char* hostName = nullptr;
        const char* unit = ""; // the host's label, and the UI knob's suffix after a space
        float factor = 1.0f;
        std::array<const char*, 4> items {}; // a choice's item names

        const char* key = nullptr; // the attribute in presets and the state; not saved when null
        bool keptOnReset = false;  // the UI's reset leaves the field alone

        constexpr Setting host (const char* id_, const char* name, const char* unitText = "", float fieldFactor = 1.0f) const
        {
            auto s = *this;
            s.hostId = id_;
            s.hostName = name;
            s.unit = unitText;
            s.factor = fieldFactor;
            return s;
        }

        constexpr Setting saved (const char* attribute) const
        {
            auto s = *this;
            s.key = attribute;
            return s;
        }

        constexpr Setting keptByReset() const
        {
            auto s = *this;
            s.keptOnReset = true;
            return s;
        }

        constexpr Setting invertedSwitch() const
        {
            auto s = *this;
            s.inverted = true;
            return s;
        }

        /** Range and default as the field holds them. */
        constexpr float fieldDefault() const { return defaultValue * factor; }
        constexpr float fieldMinimum() const { return minimum * factor; }
        constexpr float fieldMaximum() const { return maximum * factor; }
    };

    constexpr Setting number (Id id, std::atomic<float> P::* field, float def, float lo, float hi)
    {
        return { id, Kind::number, def, lo, hi, field };
    }

    /** def is the switch's default, which an inverted switch stores inverted. */
    constexpr Setting toggle (Id id, std::atomic<bool> P::* field, bool def)
    {
        return { id, Kind::toggle, def ? 1.0f : 0.0f, 0.0f, 1.0f, nullptr, field };
    }

    constexpr Setting choice (Id id, std::atomic<float> P::* field, std::array<const char*, 4> names)
    {
        Setting s { id, Kind::choice, 0.0f, 0.0f, 3.0f, field };
        s.items = names;
        return s;
    }

    constexpr Setting eqBand (Id id, int band)
    {
        Setting s { id, Kind::number, 0.0f, -12.0f, 12.0f };
        s.eqBand = band;
        return s;
    }

    /** Fields the UI and the engine keep to themselves: no host parameter, not saved. Their
        range is not used. */
    constexpr Setting internal (Id id, std::atomic<float> P::* field, float def)
    {
        return { id, Kind::number, def, def, def, field };
    }

    // clang-format off
    inline constexpr std::array table {
        //                                                        default  min     max
        toggle (Id::power,        &P::powerOff, true).invertedSwitch().host ("power", "Power").keptByReset(),
        toggle (Id::bypass,       &P::bypass, false)       .host ("bypass", "Bypass").keptByReset(),
        number (Id::input,        &P::inputTrimDb,          0.0f, -24.0f, 24.0f) .host ("input", "Input", "dB").saved ("inputTrimDb"),
        toggle (Id::gate,         &P::gateOn, true)        .host ("gate", "Gate").saved ("gateOn"),
        number (Id::gateThresh,   &P::gateThreshDb,       -51.5f, -80.0f, -20.0f).host ("gate_thresh", "Gate Threshold", "dB").saved ("gateThreshDb"),
        number (Id::gateRelease,  &P::gateReleaseMs,      505.0f,  20.0f, 1500.0f).host ("gate_release", "Gate Release", "ms").saved ("gateReleaseMs"),
        number (Id::gateDepth,    &P::gateDepthDb,        -60.0f, -80.0f,  0.0f) .host ("gate_depth", "Gate Depth", "dB").saved ("gateDepthDb"),
        toggle (Id::comp,         &P::compOn, false)       .host ("comp", "Comp").saved ("compOn"),
        number (Id::compSens,     &P::compSens,             0.5f,   0.0f,  1.0f) .host ("comp_sens", "Comp Sensitivity").saved ("compSens"),
        number (Id::compOut,      &P::compOutDb,            0.0f, -12.0f, 12.0f) .host ("comp_out", "Comp Output", "dB").saved ("compOutDb"),
        number (Id::drive,        &P::dist,                 0.8f,   0.0f,  1.0f) .host ("drive", "Drive").saved ("dist"),
        number (Id::level,        &P::level,                1.0f,   0.0f,  2.0f) .host ("level", "Level").saved ("level"),
        toggle (Id::eq,           &P::eqOn, false)         .host ("eq", "EQ").saved ("eqOn"),
        eqBand (Id::eq100, 0)                                                     .host ("eq_100", "EQ 100", "dB").saved ("eqDb0"),
        eqBand (Id::eq200, 1)                                                     .host ("eq_200", "EQ 200", "dB").saved ("eqDb1"),
        eqBand (Id::eq400, 2)                                                     .host ("eq_400", "EQ 400", "dB").saved ("eqDb2"),
        eqBand (Id::eq800, 3)                                                     .host ("eq_800", "EQ 800", "dB").saved ("eqDb3"),
        eqBand (Id::eq1K6, 4)                                                     .host ("eq_1K6", "EQ 1K6", "dB").saved ("eqDb4"),
        eqBand (Id::eq3K2, 5)                                                     .host ("eq_3K2", "EQ 3K2", "dB").saved ("eqDb5"),
        number (Id::eqLevel,      &P::eqLevelDb,            0.0f, -12.0f, 12.0f) .host ("eq_level", "EQ Level", "dB").saved ("eqLevelDb"),
        number (Id::bass,         &P::bassDb,               0.0f, -12.0f, 12.0f) .host ("bass", "Bass", "dB").saved ("bassDb"),
        number (Id::mid,          &P::midDb,                0.0f, -12.0f, 12.0f) .host ("mid", "Mid", "dB").saved ("midDb"),
        number (Id::treble,       &P::trebleDb,             0.0f, -12.0f, 12.0f) .host ("treble", "Treble", "dB").saved ("trebleDb"),
        number (Id::presence,     &P::presenceDb,           0.0f, -12.0f, 12.0f) .host ("presence", "Presence", "dB").saved ("presenceDb"),
        toggle (Id::delay,        &P::delayOn, false)      .host ("delay", "Delay").saved ("delayOn"),
        number (Id::delayTime,    &P::delayTimeMs,        400.0f,  20.0f, 1200.0f).host ("delay_time", "Delay Time", "ms").saved ("delayTimeMs"),
        number (Id::delayRepeats, &P::delayFeedback,        0.35f,  0.0f,  0.95f).host ("delay_repeats", "Delay Repeats").saved ("delayFeedback"),
        number (Id::delayMix,     &P::delayMix,             0.25f,  0.0f,  1.0f) .host ("delay_mix", "Delay Mix").saved ("delayMix"),
        toggle (Id::reverb,       &P::reverbOn, true)      .host ("reverb", "Reverb").saved ("reverbOn"),
        number (Id::reverbMix,    &P::reverbMix,            0.171f, 0.0f,  0.6f) .host ("reverb_mix", "Reverb Mix").saved ("reverbMix"),
        number (Id::reverbDecay,  &P::reverbDecay,          2.4f,   0.3f,  6.0f) .host ("reverb_decay", "Reverb Decay", "s").saved ("reverbDecay"),
        number (Id::master,       &P::outputDb,            -6.0f, -40.0f, 12.0f) .host ("master", "Master", "dB").saved ("outputDb"),
        // The host shows percent; the field holds a factor 0..2.
        number (Id::width,        &P::width,              100.0f,   0.0f, 200.0f).host ("width", "Width", "%", 0.01f).saved ("width"),
        // The metronome's own host-sync flag, not an engine field; it starts on.
        toggle (Id::metroSync,    nullptr, true)           .host ("metro_sync", "Metronome Sync").keptByReset(),
        toggle (Id::gateMuteMode, &P::gateMuteMode, false) .host ("gate_mute_mode", "Gate Mute Mode").saved ("gateMuteMode"),
        choice (Id::reverbMode,   &P::reverbMode, { "Plate", "Hall", "Spring", "Modulate" }).host ("reverb_mode", "Reverb Mode").saved ("reverbMode"),
        number (Id::reverbTone,   &P::reverbTone,           0.0f,  -1.0f,  1.0f) .host ("reverb_tone", "Reverb Tone").saved ("reverbTone"),
        choice (Id::delayMode,    &P::delayMode, { "Long", "Medium", "Short", "Hold" }).host ("delay_mode", "Delay Mode").saved ("delayMode"),
        toggle (Id::delayHold,    &P::delayHold, false)    .host ("delay_hold", "Delay Hold"),
        number (Id::delayShortTime, &P::delayShortTimeMs,  50.0f,  12.5f, 50.0f) .host ("delay_short_time", "Short Delay Time", "ms").saved ("delayShortTimeMs"),
        toggle (Id::eqWarm,       &P::eqWarm, false)       .host ("eq_warm", "EQ Warm Character").saved ("eqWarm"),
        toggle (Id::driveEnabled, &P::driveOn, true)       .host ("drive_enabled", "Drive Enabled").saved ("driveOn"),

        // Saved, but no host parameter: the room choice changes no sound.
        number (Id::room,         &P::room,                 1.0f,   0.25f, 1.0f) .saved ("room"),
        number (Id::roomTail,     &P::roomTail,             1.0f,   0.0f,  1.0f) .saved ("roomTail"),
        number (Id::roomNear,     &P::roomNear,             0.0f,   0.0f,  1.0f) .saved ("roomNear"),
        // One key drives both correction stages; reading it sets correctionIrOn as well.
        toggle (Id::correctionOn, &P::correctionOn, true)  .saved ("correctionOn"),
        // Saved only in the state, as its own attribute.
        toggle (Id::mono,         &P::mono, false).keptByReset(),
        toggle (Id::liftOn,       &P::liftOn, true),
        internal (Id::liftAmount, &P::liftAmount, 1.4f),
        internal (Id::liftKnee,   &P::liftKnee, 0.08f),
        internal (Id::liftRiseMs, &P::liftRiseMs, 6000.0f),
        internal (Id::liftFallMs, &P::liftFallMs, 4000.0f),
        toggle (Id::correctionIrOn, &P::correctionIrOn, true),
        toggle (Id::rateLockOn,   &P::rateLockOn, true).keptByReset(),
    };

    /** The saved attributes in file order. Preset files and host state depend on it. */
    inline constexpr std::array savedOrder {
        Id::input, Id::master, Id::width, Id::drive, Id::level,
        Id::gate, Id::gateMuteMode, Id::gateThresh, Id::gateRelease, Id::gateDepth,
        Id::driveEnabled, Id::comp, Id::compSens, Id::compOut,
        Id::bass, Id::mid, Id::treble, Id::presence,
        Id::room, Id::roomTail, Id::roomNear, Id::correctionOn,
        Id::eq, Id::eqWarm, Id::eqLevel, Id::eq100, Id::eq200, Id::eq400, Id::eq800, Id::eq1K6, Id::eq3K2,
        Id::delay, Id::delayTime, Id::delayShortTime, Id::delayRepeats, Id::delayMix,
        Id::reverb, Id::reverbMix, Id::reverbDecay, Id::reverbMode, Id::reverbTone, Id::delayMode,
    };
    // clang-format on

    /** The row of a setting. [any thread] */
    constexpr const Setting& get (Id id) noexcept
    {
        return table[static_cast<std::size_t> (id)];
    }

    /** The number or choice field of a row. [any thread] */
    std::atomic<float>& numberIn (const Setting& s, Engine::Params& params) noexcept;

    /** The field's value in host units: 0 or 1 for a switch, the index for a choice. [any thread] */
    float hostValue (const Setting& s, const Engine::Params& params) noexcept;

    /** Stores a host-unit value: field = v x factor; a switch is on from 0.5. [any thread] */
    void setFromHost (const Setting& s, Engine::Params& params, float v) noexcept;

    /** Stores a switch's state, inverted where the field is. [any thread] */
    void setSwitch (const Setting& s, Engine::Params& params, bool on) noexcept;

    /** Stores every row's default into its field; with exceptKeptOnReset, only the fields the
        UI's reset changes (power, bypass, mono and the rate lock stay). [any thread] */
    void storeDefaults (Engine::Params& params, bool exceptKeptOnReset = false) noexcept;

    /** Decimals of a number parameter's value text: enough to tell settings apart, never the
        float noise of the host's 0..1 round trip ("400.0000305 ms"). */
    int textDecimals (const juce::String& unit, float minimum, float maximum);

    /** The value with its unit, as hosts show it beside the parameter's name. */
    juce::String valueText (float value, int decimals, const juce::String& unit);

    //==============================================================================
    namespace detail
    {
        constexpr bool rowsInIdOrder()
        {
            for (std::size_t i = 0; i < table.size(); ++i)
                if (table[i].id != static_cast<Id> (i))
                    return false;
            return true;
        }

        constexpr bool hostRowsFirst()
        {
            for (std::size_t i = 0; i < table.size(); ++i)
                if ((table[i].hostId != nullptr) != (i < numHostParameters))
                    return false;
            return true;
        }

        constexpr bool savedOrderHoldsEverySavedRowOnce()
        {
            std::size_t saved = 0;
            for (const auto& s : table)
            {
                std::size_t seen = 0;
                for (const auto id : savedOrder)
                    seen += id == s.id ? 1 : 0;
                if (seen != (s.key != nullptr ? 1u : 0u))
                    return false;
                saved += seen;
            }
            return saved == savedOrder.size();
        }

        constexpr bool everyRowHasItsField()
        {
            for (const auto& s : table)
            {
                const bool hasField = s.kind == Kind::toggle ? s.toggle != nullptr
                                                             : (s.number != nullptr) != (s.eqBand >= 0);
                if (! hasField && s.id != Id::metroSync)
                    return false;
            }
            return true;
        }
    }

    static_assert (detail::rowsInIdOrder());
    static_assert (detail::hostRowsFirst());
    static_assert (detail::savedOrderHoldsEverySavedRowOnce());
    static_assert (detail::everyRowHasItsField());
    // Presets clamp the width field to exactly 0..2 and start it at exactly 1.
    static_assert (get (Id::width).fieldMaximum() == 2.0f && get (Id::width).fieldDefault() == 1.0f);
}
