#pragma once

#include <cstdio>
#include <unistd.h>

/** The process's resident memory in MiB, from /proc/self/statm; 0 when it cannot be read. */
inline double residentMiB()
{
    long pages = 0, resident = 0;
    if (auto* statm = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (statm);
    }
    return (double) resident * (double) ::sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}
