/*
 * Exposes a Checker's worker flag and retry schedule to tests. The busy flag is read atomically,
 * while nextAttemptMs and consecutiveFailures are read and written only while holding stateLock,
 * so a test sees them consistently with the worker thread.
 */
#pragma once

#include "support/WaitUntil.h"
#include "updates/Checker.h"

namespace ostrel::updates
{
    // The checker's schedule and worker state, for the tests.
    struct CheckerTestAccess
    {
        // Polls the busy flag until it clears; returns false if timeoutMs passes first.
        static bool waitUntilIdle (const Checker& checker, int timeoutMs = test_waits::generousMs)
        {
            return test_waits::waitUntil ([&] { return ! checker.busy.load(); }, timeoutMs);
        }

        static bool isBusy (const Checker& checker) { return checker.busy.load(); }

        static void scheduleNext (Checker& checker, bool ok) { checker.scheduleNext (ok); }
        static juce::int64 nowMs() { return Checker::nowMs(); }

        static juce::int64 nextAttemptMs (const Checker& checker)
        {
            const juce::ScopedLock lock (checker.stateLock);
            return checker.nextAttemptMs;
        }

        static void setNextAttemptMs (Checker& checker, juce::int64 ms)
        {
            const juce::ScopedLock lock (checker.stateLock);
            checker.nextAttemptMs = ms;
        }

        static int failures (const Checker& checker)
        {
            const juce::ScopedLock lock (checker.stateLock);
            return checker.consecutiveFailures;
        }
    };
}
