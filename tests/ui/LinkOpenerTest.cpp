#include "support/StandInOpener.h"
#include "ui/LinkOpener.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using namespace pelorbank::ui;

TEST (LinkOpener, RefusesAnythingButAStrictHttpsLink)
{
    StandInOpener opener;
    // The list covers other schemes, an empty or host-less link, credentials, a space, quotes,
    // shell substitutions and separators, a leading space or dash, and an embedded newline.
    const char* refused[] = {
        "http://example.com/release",
        "file:///etc/passwd",
        "ftp://example.com/",
        "javascript:alert(1)",
        "",
        "https://",
        "https://user@example.com/",
        "https://example.com/a b",
        "'https://example.com/'",
        "\"https://example.com/\"",
        "https://example.com/`touch x`",
        "https://example.com/\";touch x;\"",
        " https://example.com/",
        "-https://example.com/",
        "https://example.com/\npwned",
    };
    // Each string is checked twice: the predicate must reject it, and openWebLink must return
    // false without starting anything, which the record at the end confirms.
    for (const auto* link : refused)
    {
        EXPECT_FALSE (isOpenableWebLink (link)) << link;
        EXPECT_FALSE (openWebLink (link)) << link;
    }

    // One accepted link afterwards: it is the only run the stand-in saw.
    ASSERT_TRUE (openWebLink ("https://example.com/ok"));
    // The record is read only after waitUntilNoneRuns succeeds, so a run still in progress cannot
    // be missed.
    ASSERT_TRUE (opener.waitUntilNoneRuns());
    // Exactly one entry: any refused link that had reached the opener would show up here as well.
    EXPECT_EQ (opener.runs(), juce::StringArray ("1\thttps://example.com/ok"));
}

TEST (LinkOpener, AnHttpsLinkReachesTheOpenerAsOneUntouchedArgument)
{
    StandInOpener opener;
    // Characters a shell would act on arrive verbatim: no shell reads the link.
    const juce::String links[] = {
        "https://example.com/pelorbank/1.1.0?from=menu&os=linux#notes",
        "https://example.com/$(touch$HOME/x);echo*&a=b",
        "HTTPS://EXAMPLE.COM:8443/Download",
    };
    // All three must be accepted, including an upper-case scheme and host with an explicit port.
    for (const auto& link : links)
        ASSERT_TRUE (openWebLink (link)) << link;

    // The runs may be recorded in any order, so each link is looked up with contains rather than
    // by position.
    const auto runs = opener.waitForRuns (3);
    ASSERT_EQ (runs.size(), 3);
    for (const auto& link : links)
        EXPECT_TRUE (runs.contains ("1\t" + link)) << link;
}

TEST (LinkOpener, TheOpenerGetsNoneOfTheHostsOpenFilesOrIgnoredSignals)
{
    // A descriptor the host holds open (not close-on-exec), and the opener's
    // standard input, as the opener sees them.
    const int opened = ::open ("/dev/zero", O_RDONLY);
    ASSERT_GE (opened, 0);
    // F_DUPFD returns the lowest free number at or above 100 without FD_CLOEXEC. The copy
    // therefore survives exec unless the launcher closes it.
    const int held = ::fcntl (opened, F_DUPFD, 100);
    ::close (opened);
    ASSERT_GE (held, 100);

    // The script writes "held" or "free" for that descriptor number, plus the target of its
    // standard input, into fds. It writes its SigIgn line into signals. Both files go in the
    // directory $here.
    StandInOpener opener ("if [ -e /proc/$$/fd/" + juce::String (held) + " ]; then s=held; else s=free; fi\n"
                          "printf '%s %s\\n' \"$s\" \"$(readlink /proc/$$/fd/0)\" > \"$here/fds\"\n"
                          "grep '^SigIgn' /proc/$$/status > \"$here/signals\"");

    // Nor the signals the host ignores. (Blocked ones cannot be seen here:
    // the stand-in's shell clears its signal mask as it starts.)
    const auto previousHandler = std::signal (SIGUSR2, SIG_IGN);

    // SIGUSR2 is ignored only around the call that starts the opener, so the opener is created
    // while the host ignores it.
    const bool started = openWebLink ("https://example.com/fds");

    // The handler and descriptor are restored before any assertion, so a failed ASSERT cannot
    // leave them changed for later tests.
    std::signal (SIGUSR2, previousHandler);
    ::close (held);

    ASSERT_TRUE (started);
    ASSERT_EQ (opener.waitForRuns (1).size(), 1);
    // The held descriptor must be absent, and standard input must be bound to /dev/null.
    EXPECT_EQ (opener.file ("fds").loadFileAsString().trim(), "free /dev/null");
    const auto ignored = opener.file ("signals").loadFileAsString().trim();
    ASSERT_TRUE (ignored.startsWith ("SigIgn:")) << ignored;
    // SigIgn is a hexadecimal mask in which signal n is bit n - 1, so a clear SIGUSR2 bit means
    // the opener does not ignore it.
    const auto mask = ignored.fromFirstOccurrenceOf (":", false, false).trim().getHexValue64();
    EXPECT_EQ (mask & (int64_t { 1 } << (SIGUSR2 - 1)), 0) << ignored;
}

TEST (LinkOpener, SaysSoWhenNoOpenerCanBeStarted)
{
    const char* old = std::getenv ("PATH");
    const std::string previous = old != nullptr ? old : "";
    // createTempFile only names a path in the temp folder; createDirectory then makes it an empty
    // directory for PATH to point at.
    const auto empty = juce::File::createTempFile ("pelorbank-no-opener");
    empty.createDirectory();
    ::setenv ("PATH", empty.getFullPathName().toRawUTF8(), 1);
    // With no program found by name, openWebLink must report failure rather than return true.
    EXPECT_FALSE (openWebLink ("https://example.com/nowhere"));
    ::setenv ("PATH", previous.c_str(), 1);
    empty.deleteRecursively();
}
