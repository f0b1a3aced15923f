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

    /** Package assessment; sees the bytes that were read and the state file's signature.
        A refusal gives the reason "refused for a test". */
    std::function<int (const std::string& bytes, const std::string& signature)> assess = [] (const std::string&, const std::string&)
    { return 0; };

    /** Install; records the bytes of every package it was given, and the version offered.
        A failure gives the reason "install failed for a test". */
    std::function<int (const std::string& bytes)> install = [] (const std::string&)
    { return 0; };
    std::vector<std::string> installed;
    std::vector<std::string> offeredVersions;
    int recoveries = 0;

    /** Runs before the clock moves on each sleep, as another process would act meanwhile. */
    std::function<void()> onSleep = [] {};

    std::optional<Application> application (int pid) override { return application_ (pid); }
    bool processExists (int pid) override { return exists (pid); }
    std::vector<RunningApplication> runningApplications() override { return applications(); }
    MappedFiles userMappedFiles() override { return mapped(); }
    void recoverInterruptedInstall() override { ++recoveries; }

    Verdict assessPackage (const std::string& bytes, const std::string& signature) override
    {
        const auto status = assess (bytes, signature);
        return { status, status == 0 ? "" : "refused for a test" };
    }

    Verdict installPackage (const std::string& bytes, const std::string& offeredVersion) override
    {
        installed.push_back (bytes);
        offeredVersions.push_back (offeredVersion);
        const auto status = install (bytes);
        return { status, status == 0 ? "" : "install failed for a test" };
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
