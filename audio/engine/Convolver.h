#pragma once

#include <atomic>
#include <string>
#include <vector>

/** Mono zero-latency convolution whose cost per sample does not depend on the host's block
    size.

    The first two partitions of the response run in direct form; the rest runs as uniformly
    partitioned overlap-save FFT convolution (FFTW, single precision). Because the direct head
    covers two partitions, the FFT work for the next partition can be spread over the samples
    of the current one: a call of one sample does at most one stage of it.

    A new response is built off the audio thread and handed over through an atomic pointer;
    the audio thread installs it at its next call and cross-fades from the old one over 50 ms.
    The audio thread frees nothing: it hands replaced responses back, and the next load,
    prepare or the destructor frees them. Without a response the convolver passes its input through untouched. Responses are used
    as given: no trimming, no normalisation, no resampling. */
class Convolver
{
public:
    Convolver();
    ~Convolver();

    Convolver (const Convolver&) = delete;
    Convolver& operator= (const Convolver&) = delete;

    /** Copies a response, builds its partitions and queues it; the audio thread installs it
        at its next process call (or prepare installs it at once). A response queued earlier
        and not yet installed is dropped. An empty response is ignored and false returned.
        Safe while the audio thread processes; the audio thread never waits for it.
        [any thread but the audio thread; allocates] */
    bool loadImpulseResponse (const float* samples, int numSamples);

    /** Sets the cross-fade length for the rate, installs a queued response at once, frees
        what the audio thread handed back and clears the tails.
        [while the audio thread does not process; may free] */
    void prepare (double sampleRate);

    /** Clears the tails and ends a running cross-fade. [audio thread, or while it does not
        process] */
    void reset() noexcept;

    /** Convolves n samples in place. Non-finite input shows in the output for as long as the
        response is, then leaves; reset clears it at once. [audio thread] */
    void process (float* data, int n) noexcept;

    /** Length of the response in use, 0 without one. [audio thread, or while it does not
        process] */
    int getResponseLength() const noexcept;

    /** True while a new response is being faded in. [audio thread] */
    bool isCrossFading() const noexcept { return fadeLeft > 0; }

    /** Hands FFTW plans measured earlier (its wisdom, as text) to the planner, so that the
        transforms they cover are planned without measuring. Text FFTW refuses, or made by
        another FFTW, changes nothing: those sizes are then measured as before. True when
        FFTW took it. [any thread but the audio thread] */
    static bool importWisdom (const char* text);

    /** Plans every transform size a response can need and returns FFTW's wisdom for them,
        as text; for the build step that ships it. [any thread but the audio thread] */
    static std::string planAllSizesForWisdom();

private:
    /** One response with its partitions and running state. */
    struct Instance;

    void freeRetired() noexcept;
    void retire (Instance* old) noexcept;
    void installPending() noexcept;
    void processFading (float* data, int n) noexcept;

    // Audio-thread side.
    Instance* current = nullptr;
    Instance* previous = nullptr;
    int fadeLength = 2400;
    int fadeLeft = 0;
    std::vector<float> fadeScratch;

    // Hand-over between the loading threads and the audio thread.
    std::atomic<Instance*> pending { nullptr };
    std::atomic<Instance*> retired { nullptr }; // a list linked through Instance::nextRetired
};
