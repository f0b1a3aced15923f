#pragma once

namespace ZB
{
    /** The tape deck's player. Songs, loops and the speed trainer arrive with the practice
        audio; until then it plays nothing. */
    class Tape
    {
    public:
        /** Sizes the player for a working rate and block size. [preparing thread] */
        void prepare (double workingRate, int blockSize)
        {
            rate = workingRate;
            block = blockSize;
        }

        /** Adds the song of one sub-block into the two backing channels. [audio thread] */
        void process (float* /*left*/, float* /*right*/, int /*n*/) noexcept {}

    private:
        double rate = 48000.0;
        int block = 0;
    };
}
