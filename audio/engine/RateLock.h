#pragma once

#include "ShortSinc.h"

#include <vector>

/** Runs part of the chain at a fixed model rate inside a host running at another rate.

    The input side converts host-rate input to the model rate; the output side takes the
    model-rate results of two channels and converts them back, producing exactly as many host
    samples as the host block holds. The result queues start with 32 samples of silence, so
    the output side never waits for the input side.

    Together the two sides delay by 32 + 64 x hostRate / modelRate host samples;
    latencySamples() gives the next whole number.

    Rates that are not finite or not positive are taken as the model rate; others are kept
    within 1000..768000 Hz. Block sizes are kept within 1..262144. Queues are sized for the
    prepared block and never grow: a call with more samples than that queues what fits. */
class RateLock
{
public:
    /** Sizes and clears everything for host blocks of at most `block` samples.
        [preparing thread; allocates] */
    void prepare (double hostRate, double modelRate, int block);

    /** Restarts both converters: silent histories, nothing pending, 32 samples of silence in
        the result queues. Keeps the sizes. [preparing thread] */
    void reset() noexcept;

    /** Input side: takes n host-rate samples and converts what they allow to the model rate.
        Returns m, the number of model-rate samples now in getConverted(); m never exceeds
        getMaxModelBlock(). [audio thread] */
    int convertInput (const float* in, int n) noexcept;

    /** The model-rate samples made by the last convertInput() call. [audio thread] */
    const float* getConverted() const noexcept { return converted.data(); }

    /** Output side: queues m model-rate samples per channel (srcL and srcR may be null when m
        is 0) and produces exactly n host-rate samples per channel into outL and outR.
        [audio thread] */
    void pushResultAndPull (const float* srcL, const float* srcR, int m, float* outL, float* outR, int n) noexcept;

    /** The largest number of model-rate samples one host block can make. [any thread] */
    int getMaxModelBlock() const noexcept { return maxModelBlock; }

    /** Host samples per model sample. [any thread] */
    double getInputStep() const noexcept { return inputStep; }

    /** Model samples per host sample. [any thread] */
    double getOutputStep() const noexcept { return outputStep; }

    /** The delay the prepared rate lock adds, in whole host samples. [any thread] */
    int getLatencySamples() const noexcept { return latencySamples (hostRate, modelRate); }

    /** ceil(64 x hostRate / modelRate + 32): the delay, in whole host samples, of a rate lock
        prepared with these rates (91 at 44100 Hz, 160 at 96000 Hz). Whether a rate lock is
        used at all is the caller's decision. [any thread] */
    static int latencySamples (double hostRate, double modelRate = 48000.0) noexcept;

    /** ceil(block x modelRate / hostRate) + 48: the largest model-rate block for host blocks
        of at most `block` samples (606 for 512 at 44100 Hz). [any thread] */
    static int frontBlock (int block, double hostRate, double modelRate = 48000.0) noexcept;

private:
    ShortSinc inputSinc, outputSincL, outputSincR;

    std::vector<float> pending;          // host-rate input waiting to be converted
    std::vector<float> converted;        // the model-rate input of one block
    std::vector<float> resultL, resultR; // model-rate results waiting to be converted back

    double hostRate = 48000.0, modelRate = 48000.0;
    double inputStep = 1.0, outputStep = 1.0;

    int pendingCount = 0;
    int resultCount = 0;
    int maxModelBlock = 0;
};
