// tov_fftw_wisdom OUT: measures FFTW plans for every transform size the convolvers use and
// writes FFTW's wisdom for them to OUT, which ships in the bundle so that a new instance plans
// its convolvers without measuring. Exit status 0 when written, 1 otherwise.

#include "audio/engine/Convolver.h"

#include <cstdio>
#include <fstream>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: tov_fftw_wisdom OUT\n");
        return 1;
    }

    const auto wisdom = Convolver::planAllSizesForWisdom();
    if (wisdom.empty())
    {
        std::fprintf (stderr, "tov_fftw_wisdom: FFTW gave no wisdom\n");
        return 1;
    }

    std::ofstream out (argv[1], std::ios::binary | std::ios::trunc);
    out << wisdom;
    out.close();
    if (! out)
    {
        std::fprintf (stderr, "tov_fftw_wisdom: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
