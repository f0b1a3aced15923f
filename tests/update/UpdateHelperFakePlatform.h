#pragma once

#include "tools/update_helper/HelperPlatform.h"

#include <functional>
#include <string>
#include <vector>

namespace HelperTest
{
/** A scripted operating system for driving the helper's logic in-process. Time is fake: it
    moves only when the helper sleeps, so a one-day deadline passes at once. Every answer can
    depend on the time, which is how a test says "the host quits after the third poll". */
class FakePlatform : public ZB::Helper::HelperPlatform
{
public:
    double clock = 0.0;
    int sleeps = 0;

    /** The host as the watch sees it; none by default (the signal-0 branch). */
    std::function<std::optional<Application> (int pid)> application_ = [] (int)
    { return std::nullopt; };
    std::function<bool (int pid)> exists = [] (int)
    { return false; };
    std::function<std::vector<RunningApplication>()> applications = []
    { return std::vector<RunningApplication>{}; };

    /** Mapped files of the user's processes; by default a scan that finds no module. */
    std::function<MappedFiles()> mapped = []
    { return MappedFiles{ true, { "/usr/bin/some-host", "/usr/lib/libc.so.6" } }; };

    /** Installer assessment; sees the path and descriptor it was given. */
    std::function<int (const std::string&, int)> assess = [] (const std::string&, int)
    { return 0; };

    /** Opener; records every path it was given. */
    std::function<int (const std::string&)> open = [] (const std::string&)
    { return 0; };
    std::vector<std::string> opened;

    /** Runs before the clock moves on each sleep, as another process would act meanwhile. */
    std::function<void()> onSleep = [] {};

    std::optional<Application> application (int pid) override { return application_ (pid); }
    bool processExists (int pid) override { return exists (pid); }
    std::vector<RunningApplication> runningApplications() override { return applications(); }
    MappedFiles userMappedFiles() override { return mapped(); }
    int assessInstaller (const std::string& path, int fd) override { return assess (path, fd); }

    int openPackage (const std::string& path) override
    {
        opened.push_back (path);
        return open (path);
    }

    double now() override { return clock; }

    void sleepFor (double seconds) override
    {
        ++sleeps;
        onSleep();
        clock += seconds;
    }
};
} // namespace HelperTest
