#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace velmora::test
{

/** The full path of a program on PATH, or an empty text when it is not installed. */
inline juce::String findProgram (const juce::String& name)
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");

    for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
    {
        const auto candidate = juce::File (folder).getChildFile (name);

        if (candidate.existsAsFile() && candidate.hasFileExtension ("") && ! candidate.isDirectory())
            return candidate.getFullPathName();
    }

    return {};
}

/** Runs a program (no shell) and returns its exit code, or -1 when it could not start or ran
    longer than 10 s; output receives stdout and stderr. */
inline int runProgram (const juce::StringArray& arguments, juce::String& output)
{
    juce::ChildProcess process;

    if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;

    output = process.readAllProcessOutput();

    if (! process.waitForProcessToFinish (10000))
    {
        process.kill();
        return -1;
    }

    return (int) process.getExitCode();
}

} // namespace velmora::test

/** Fails the test with a clear message when an outside tool is missing (CI installs it). */
#define VELMORA_REQUIRE_PROGRAM(variable, programName, debianPackage)                             \
    const juce::String variable = velmora::test::findProgram (programName);                       \
    if (variable.isEmpty())                                                                       \
    FAIL() << "The outside tool '" << programName << "' is missing: install the Debian package '" \
           << debianPackage << "' (scripts/setup.sh lists it)."
