#include "support/StandInOpener.h"
#include "ui/LinkOpener.h"

#include <gtest/gtest.h>

using namespace pelorbank::ui;

TEST (LinkOpener, RefusesAnythingButAStrictHttpsLink)
{
    StandInOpener opener;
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
    for (const auto* link : refused)
    {
        EXPECT_FALSE (isOpenableWebLink (link)) << link;
        EXPECT_FALSE (openWebLink (link)) << link;
    }

    // One accepted link afterwards: it is the only run the stand-in saw.
    ASSERT_TRUE (openWebLink ("https://example.com/ok"));
    ASSERT_EQ (opener.waitForRuns (1).size(), 1);
    juce::Thread::sleep (200);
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
    for (const auto& link : links)
        ASSERT_TRUE (openWebLink (link)) << link;

    const auto runs = opener.waitForRuns (3);
    ASSERT_EQ (runs.size(), 3);
    for (const auto& link : links)
        EXPECT_TRUE (runs.contains ("1\t" + link)) << link;
}
