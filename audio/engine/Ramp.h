#pragma once

/**
    The engine blocks' linear smoother.

    A new target (exactly different from the present one) restarts a glide
    of a fixed number of samples in equal steps; the last step lands exactly
    on the target, so no rounding residue is left behind. Setting the same
    target again does not restart it.

    Owned and run by one thread, normally the audio thread; nothing here
    allocates.
*/
class Ramp
{
public:
    /** Sets the glide length to (int) (seconds x rate) samples, 1 when that is
        below 2. Keeps the present value and target. [message or audio thread] */
    void prepare (double rate, double seconds = 0.02) noexcept
    {
        const auto n = (int) (seconds * rate);
        steps = n < 2 ? 1 : n;
    }

    /** Starts a glide from the present value to newTarget, unless newTarget is
        already the target. [audio thread] */
    void setTarget (float newTarget) noexcept
    {
        if (newTarget == target)
            return;

        target = newTarget;
        countdown = steps;
        step = (target - current) / (float) steps;
    }

    /** Sets value and target to v with no glide. [audio thread] */
    void jumpTo (float v) noexcept
    {
        current = target = v;
        step = 0.0f;
        countdown = 0;
    }

    /** Ends a glide at once: the value becomes the target. [audio thread] */
    void jumpToTarget() noexcept { jumpTo (target); }

    /** Advances one sample and returns the new value. [audio thread] */
    float next() noexcept
    {
        if (countdown > 0)
        {
            current += step;

            // Land exactly: the summed steps carry float rounding.
            if (--countdown == 0)
                current = target;
        }
        return current;
    }

    /** The value the last next() returned. [owning thread] */
    float getCurrent() const noexcept { return current; }

    /** [owning thread] */
    float getTarget() const noexcept { return target; }

    /** True while a glide is under way. [owning thread] */
    bool isRamping() const noexcept { return countdown > 0; }

    /** Glide length in samples. [owning thread] */
    int getSteps() const noexcept { return steps; }

private:
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int countdown = 0;
    int steps = 1;
};
