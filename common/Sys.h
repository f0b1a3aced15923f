#pragma once

#include <juce_core/juce_core.h>

namespace ZB
{
/** The few operating-system services the update flow and the office need, done without a
    shell: starting a program that outlives the call, opening a page or an e-mail in the
    user's default programs, and the system's version. */
namespace Sys
{
    /** Starts argv[0] (an absolute path) with exactly these arguments, empty ones included,
        and does not wait for it. The program gets its own session, standard input and
        output on /dev/null, no other descriptor of this process, default signal handling
        and this process's environment. Returns true when the program was started; a file
        that is missing or cannot be executed gives false. Programs started earlier that
        have finished are reaped on each call. [any thread] */
    bool spawnDetached (const juce::StringArray& argv);

    /** True when address may be handed to the system to open: it begins with "https://"
        followed by a host, or with "mailto:" followed by something, and holds no white
        space, control or invisible formatting character. [any thread] */
    bool isOpenableAddress (const juce::String& address);

    /** Opens address in the user's default browser or mail program by starting "xdg-open"
        with the address as its only argument (no shell, detached as by spawnDetached).
        Returns false, starting nothing, when isOpenableAddress refuses the address, or when
        the opener could not be started. [any thread] */
    bool openExternal (const juce::String& address);

    /** Makes openExternal start program (an absolute path) instead of "xdg-open"; an empty
        File restores "xdg-open". For tests. [any thread] */
    void setOpenerForTesting (const juce::File& program);

    /** The operating system as texts sent to support name it: "Linux " and the PRETTY_NAME
        of /etc/os-release, else "Linux " and the kernel's release. [any thread] */
    juce::String osText();

    /** Makes osText return text; an empty text restores the system's. For tests.
        [any thread] */
    void setOsTextForTesting (const juce::String& text);
} // namespace Sys
} // namespace ZB
