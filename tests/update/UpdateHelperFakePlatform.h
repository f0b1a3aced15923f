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

    /** Whether the bundle can be replaced; by default it can. */
    std::function<Verdict()> place = []
    { return Verdict{}; };

    /** Package assessment; sees the bytes that were read and the state file's signature.
        A refusal gives the reason "refused for a test". */
    std::function<int (const std::string& bytes, const std::string& signature)> assess = [] (const std::string&, const std::string&)
    { return 0; };

    /** Unpacking; records the bytes of every package it was given, and the version offered.
        A failure gives the reason "install failed for a test", the machine's when
        installFailureRetries is set, else the package's. */
    std::function<int (const std::string& bytes)> install = [] (const std::string&)
    { return 0; };
    bool installFailureRetries = false;
    std::vector<std::string> installed;
    std::vector<std::string> offeredVersions;

    /** Putting what was unpacked in place; a failure gives "swap failed for a test", the
        machine's. */
    std::function<int()> swap = []
    { return 0; };
    int swaps = 0;
    int discards = 0;
    int recoveries = 0;

    /** Runs before the clock moves on each sleep, as another process would act meanwhile. */
    std::function<void()> onSleep = [] {};

    std::optional<Application> application (int pid) override { return application_ (pid); }
    bool processExists (int pid) override { return exists (pid); }
    std::vector<RunningApplication> runningApplications() override { return applications(); }
    MappedFiles userMappedFiles() override { return mapped(); }
    void recoverInterruptedInstall() override { ++recoveries; }

    Verdict checkPlace() override { return place(); }

    Verdict assessPackage (const Package& package, const std::string& signature) override
    {
        const auto status = assess (std::string (package.bytes), signature);
        return { status, status == 0 ? "" : "refused for a test" };
    }

    Verdict unpackPackage (const Package& package, const std::string& offeredVersion) override
    {
        installed.emplace_back (package.bytes);
        offeredVersions.push_back (offeredVersion);
        const auto status = install (installed.back());
        return { status, status == 0 ? "" : "install failed for a test", installFailureRetries };
    }

    Verdict swapInPackage() override
    {
        ++swaps;
        const auto status = swap();
        return { status, status == 0 ? "" : "swap failed for a test", true };
    }

    void discardUnpacked() override { ++discards; }

    double now() override { return clock; }

    void sleepFor (double seconds) override
    {
        ++sleeps;
        onSleep();
        clock += seconds;
    }
};
} // namespace HelperTest
