/*
 * Table-driven tests of how an untrusted update reply is read. They cover which JSON key supplies
 * the version and how text is trimmed, stripped and capped. They also cover which page and
 * download links survive, how deep nesting and bad UTF-8 are refused, how versions compare, and
 * which service addresses and redirect targets are allowed. Each failure prints its input, so the
 * failing row can be found.
 */
#include "updates/UntrustedText.h"
#include "updates/UpdateInfo.h"
#include "updates/WebAddress.h"

#include <gtest/gtest.h>

#include <string>

using namespace ostrel::updates;

TEST (UpdateInfoParse, VersionPrecedenceTrimmingAndLinks)
{
    // An empty expected string means the field must stay empty.
    struct Case { const char* reply; const char* latest; const char* page; const char* download; };

    // Per the rows, a non-empty "latest" wins over "linuxVersion", which wins over "version". An
    // empty latest or {} falls through, but one of only spaces is trimmed to empty and still stops
    // the search. Numbers become their text, while arrays, booleans, infinity and words give no
    // version. Links must be https without user info, and a download only counts as an object's
    // linux entry.
    const Case cases[] = {
        { R"({"latest":"  2.0.1 "})", "2.0.1", "", "" },
        { R"({"latest":"","linuxVersion":"2.1","version":"9"})", "2.1", "", "" },
        { R"({"version":3})", "3", "", "" },
        { R"({"latest":"   "})", "", "", "" },
        { R"({"latest":"  ","linuxVersion":"2.1","version":"9"})", "", "", "" }, // spaces hide the others
        { R"({"winVersion":"2.2"})", "", "", "" },                                // another platform's
        { R"({"latest":"1","download":"https://ostrel.example/d"})", "1", "", "" },
        { R"({"latest":"1","download":{"linux":"  https://ostrel.example/d.tar.gz "}})", "1", "", "https://ostrel.example/d.tar.gz" },
        { R"({"latest":"1","download":{"win":"https://ostrel.example/d.exe"}})", "1", "", "" },
        { R"({"latest":"1","page":" https://ostrel.example/p?a=1#x "})", "1", "https://ostrel.example/p?a=1#x", "" },
        { R"({"latest":"1","page":"http://ostrel.example/p"})", "1", "", "" },
        { R"j({"latest":"1","page":"javascript:alert(1)"})j", "1", "", "" },
        { R"({"latest":"1","page":"https://ostrel.example@evil.example/"})", "1", "", "" },
        { R"({"latest":"1","download":{"linux":"file:///etc/passwd"}})", "1", "", "" },
        { R"({"latest":"2.0\u0007\u202e1\n"})", "2.01", "", "" },               // control characters go
        { R"({"latest":{"v":"2.0"}})", "", "", "" },                              // not a version: no answer
        { R"({"latest":["2.0"]})", "", "", "" },
        { R"({"latest":1e999})", "", "", "" },                                    // inf
        { R"({"latest":true})", "", "", "" },
        { R"({"latest":"beta"})", "", "", "" },
        { R"({"latest":{},"version":"2.2"})", "2.2", "", "" },                    // counts as missing
        { R"({"latest":2.5})", "2.5", "", "" },
        { R"(["2.0"])", "", "", "" },
        { "not json", "", "", "" },
        { "", "", "", "" },
    };

    for (const auto& c : cases)
    {
        // checkedAtMs is expected to stay 0: parse fills in the product and current version it was
        // given, but not the time of the check.
        const auto info = UpdateInfo::parse (juce::String::fromUTF8 (c.reply), "pelorbank", "1.0.5");
        EXPECT_EQ (info.latest, juce::String (c.latest)) << c.reply;
        EXPECT_EQ (info.page, juce::String (c.page)) << c.reply;
        EXPECT_EQ (info.download, juce::String (c.download)) << c.reply;
        EXPECT_EQ (info.productId, "pelorbank");
        EXPECT_EQ (info.currentVersion, "1.0.5");
        EXPECT_EQ (info.checkedAtMs, 0);
    }
}

TEST (UpdateInfoParse, LongTextsAreCappedAndLongLinksDropped)
{
    // 500 characters exceed maxVersionChars and are expected to be cut to exactly that many, while
    // the overlong page link is dropped whole rather than cut.
    const std::string longVersion (500, '7');
    const std::string longLink = "https://ostrel.example/" + std::string (3000, 'a');
    const auto reply = R"({"latest":")" + longVersion + R"(","page":")" + longLink + R"("})";

    const auto info = UpdateInfo::parse (juce::String (reply), "p", "1");
    EXPECT_EQ (info.latest, juce::String (std::string ((size_t) maxVersionChars, '7')));
    EXPECT_TRUE (info.page.isEmpty());
}

TEST (UpdateInfoParse, NestingDeeperThanTheLimitFailsBeforeParsing)
{
    const auto nested = [] (int depth)
    {
        // The outer object plus depth - 1 nested arrays in "x" reach exactly depth levels. So
        // maxJsonNesting passes, one more fails, and 100000 fails too, which shows the depth is
        // checked before the parser sees the text.
        return R"({"latest":"2.0","x":)" + std::string ((size_t) depth - 1, '[') + std::string ((size_t) depth - 1, ']') + "}";
    };

    EXPECT_EQ (UpdateInfo::parse (juce::String (nested (maxJsonNesting)), "p", "1").latest, "2.0");
    EXPECT_TRUE (UpdateInfo::parse (juce::String (nested (maxJsonNesting + 1)), "p", "1").latest.isEmpty());
    EXPECT_TRUE (UpdateInfo::parse (juce::String (nested (100000)), "p", "1").latest.isEmpty());
}

TEST (UntrustedText, JsonNestingSkipsStringsAsTheParserReadsThem)
{
    const std::string deep (20, '[');
    // The brackets sit inside a double-quoted string, a single-quoted string, or a string that
    // starts with an escaped quote. They add no nesting, so a limit of 2 holds.
    EXPECT_TRUE (jsonNestingWithin (juce::String (R"({"a":")" + deep + R"("})"), 2));
    EXPECT_TRUE (jsonNestingWithin (juce::String (R"({"a":')" + deep + R"('})"), 2));
    EXPECT_TRUE (jsonNestingWithin (juce::String (R"({"a":"\")" + deep + R"("})"), 2));
    // A double quote inside a single-quoted string does not open a string.
    EXPECT_FALSE (jsonNestingWithin (juce::String (R"({"a":'"',"b":)" + deep + "}"), 2));
    // Unclosed brackets still count: three deep exceeds a limit of 2.
    EXPECT_FALSE (jsonNestingWithin (juce::String ("[[["), 2));
}

TEST (UntrustedText, StrictUtf8)
{
    // valid says whether the whole byte range is accepted; the empty range is, and an embedded NUL
    // byte is not.
    struct Case { std::string bytes; bool valid; };

    const Case cases[] = {
        { "", true },
        { "plain", true },
        { "\xc3\xa9", true },              // é
        { "\xe2\x82\xac", true },          // €
        { "\xf0\x9f\x98\x80", true },      // an emoji
        { "\xf4\x8f\xbf\xbf", true },      // U+10FFFF
        { "\xc0\xaf", false },             // overlong
        { "\xe0\x80\xaf", false },         // overlong
        { "\xed\xa0\x80", false },         // a surrogate
        { "\xf4\x90\x80\x80", false },     // above U+10FFFF
        { "\x80", false },                 // a lone continuation byte
        { "abc\xc3", false },              // cut short
        { "\xe2\x28\xa1", false },         // a bad continuation byte
        { "\xff", false },
        { std::string ("a\0b", 3), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isStrictUtf8 (c.bytes.data(), c.bytes.size()), c.valid) << testing::PrintToString (c.bytes);
}

TEST (UpdateInfoParse, TheVersionKeepsOnlyWhatAVersionNeeds)
{
    struct Case { const char* reply; const char* latest; };

    // Per the rows, bidi and zero-width marks, a byte order mark, lone surrogates, spaces and
    // brackets are removed, while ASCII digits, letters, dots, '-' and '+' stay. The result must
    // begin with an ASCII digit, so "v2.0" and a digit of another script give no version.
    const Case cases[] = {
        { R"({"latest":"\u200e2.0.1\u200f"})", "2.0.1" },                  // bidi marks
        { R"({"latest":"2.0\u061c.1"})", "2.0.1" },                         // Arabic letter mark
        { R"({"latest":"\ufeff2\u200b.0\u200c.1\u200d\u2060"})", "2.0.1" }, // BOM and zero-width characters
        { R"({"latest":"2.0.1\ud800"})", "2.0.1" },                         // a lone surrogate
        { R"({"latest":"2.0.1\udc00x"})", "2.0.1x" },
        { R"j({"latest":"2.0.1-beta+7 (fixes)"})j", "2.0.1-beta+7fixes" },
        { R"({"latest":"\u0662.0"})", "" },                                 // a digit of another script
        { R"({"latest":"v2.0"})", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (UpdateInfo::parse (juce::String::fromUTF8 (c.reply), "p", "1").latest, juce::String (c.latest)) << c.reply;

    // Combining marks without limit.
    std::string marks;
    // Removal comes before the cap: the 500 combining marks after "2" all vanish, leaving "2.0"
    // rather than a cut string.
    for (int i = 0; i < 500; ++i)
        marks += "\\u0301";
    EXPECT_EQ (UpdateInfo::parse (juce::String (R"({"latest":"2)" + marks + R"(.0"})"), "p", "1").latest, "2.0");
}

TEST (UpdateVersions, OnlyALaterReleaseIsNewer)
{
    struct Case { const char* candidate; const char* current; bool newer; };

    // Parts compare as numbers, so 1.10.0 beats 1.9.0, and leading zeros and parts beyond 64 bits
    // still compare. Missing parts count as zero, and a suffix after '-' never makes an equal
    // version newer. An empty or non-numeric candidate, or an empty current version, is never
    // newer.
    const Case cases[] = {
        { "1.0.6", "1.0.5", true },
        { "1.1", "1.0.5", true },
        { "2", "1.0.5", true },
        { "1.10.0", "1.9.0", true },
        { "1.0.5.1", "1.0.5", true },
        { "01.0.6", "1.0.5", true },
        { "99999999999999999999.0", "1.0.5", true },
        { "2.0.0-beta", "1.0.5", true },
        { "1.0.5", "1.0.5", false },
        { "1.0.5.0", "1.0.5", false },
        { "1.0.5-rc1", "1.0.5", false },
        { "0.0.1", "1.0.5", false },
        { "1.0.4", "1.0.5", false },
        { "1.9.0", "1.10.0", false },
        { "", "1.0.5", false },
        { "beta", "1.0.5", false },
        { "2.0", "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isNewerRelease (c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

TEST (UntrustedText, CleanTextStripsControlsTrimsAndCaps)
{
    // Control characters, including the escape byte, are removed while the printable rest of the
    // sequence stays, and surrounding whitespace is trimmed.
    EXPECT_EQ (cleanText (juce::String::fromUTF8 ("\t a\x1b[31mb\xc2\x85 \xe2\x80\xae"), 10), "a[31mb");
    EXPECT_EQ (cleanText ("abcdef", 3), "abc");
    // Trailing spaces left by the cap are trimmed as well: "ab   cd" capped to 4 ends as "ab".
    EXPECT_EQ (cleanText ("ab   cd", 4), "ab");
    EXPECT_EQ (cleanText (juce::String::fromUTF8 ("caf\xc3\xa9"), 10), juce::String::fromUTF8 ("caf\xc3\xa9"));
}

TEST (WebAddress, WhereRequestsMayGo)
{
    struct Case { const char* address; bool usable; };

    const Case cases[] = {
        { "", false },
        { "https://updates.ostrel.example/api/updates", true },
        { "HTTPS://updates.ostrel.example:8443/api/updates", true },
        { "http://127.0.0.1:8080/api/updates", true },
        { "http://localhost/api/updates", true },
        { "http://[::1]:99/api/updates", true },
        { "http://updates.ostrel.example/api/updates", false },
        { "http://127.0.0.1.evil.example/api/updates", false },
        { "http://10.0.0.1/api/updates", false },
        { "https://user@updates.ostrel.example/", false },
        { "https://updates.ostrel.example:abc/", false },
        { "https://updates.ostrel.example:/", false },
        { "https://updates ostrel.example/", false },
        { "https:///api/updates", false },
        { "ftp://updates.ostrel.example/", false },
        { "updates.ostrel.example/api/updates", false },
        { "https://updates.ostrel.example/a\"b", false },
        { "https://updates.ostrel.example:65535/", true },
        { "https://updates.ostrel.example:99999/", false },
        { "https://updates.ostrel.example:65536/", false },
        { "https://updates.ostrel.example:0/", false },
        { "http://[::1]:99999/api/updates", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isUsableServiceAddress (c.address), c.usable) << c.address;

    EXPECT_FALSE (isHttpsAddress ("http://127.0.0.1/"));
    EXPECT_TRUE (isHttpsAddress ("https://[2001:db8::1]/x"));
}

TEST (WebAddress, WhereRedirectsLead)
{
    struct Case { const char* base; const char* location; const char* resolved; bool mayGo; };

    // "//host" keeps the base's scheme, "/path" keeps host and port, a bare name replaces the last
    // path segment, and "?query" replaces only the query; fragments and surrounding spaces are
    // dropped. From https only https may follow, and from a loopback http base https or loopback
    // http. Unusable locations resolve to "".
    const Case cases[] = {
        { "https://a.example/api/x?v=1", "https://b.example/y", "https://b.example/y", true },
        { "https://a.example/api/x?v=1", "//b.example/y", "https://b.example/y", true },
        { "https://a.example:8443/api/x?v=1", "/y?z=2#top", "https://a.example:8443/y?z=2", true },
        { "https://a.example/api/x?v=1", "y", "https://a.example/api/y", true },
        { "https://a.example/api/x?v=1", "?v=2", "https://a.example/api/x?v=2", true },
        { "https://a.example", "y", "https://a.example/y", true },
        { "https://a.example/api/x", " https://b.example/y ", "https://b.example/y", true },
        { "https://a.example/api/x", "http://a.example/y", "http://a.example/y", false },   // down to plain http
        { "https://a.example/api/x", "http://127.0.0.1/y", "http://127.0.0.1/y", false },   // not even to this machine
        { "http://127.0.0.1:80/x", "http://localhost/y", "http://localhost/y", true },
        { "http://127.0.0.1:80/x", "https://a.example/y", "https://a.example/y", true },
        { "http://127.0.0.1:80/x", "http://a.example/y", "http://a.example/y", false },
        { "https://a.example/x", "ftp://a.example/y", "ftp://a.example/y", false },
        { "https://a.example/x", "javascript:alert(1)", "", false },
        { "https://a.example/x", "https://user@b.example/", "", false },
        { "https://a.example/x", "/a b", "", false },
        { "https://a.example/x", "", "", false },
        { "https://a.example/x", "#only", "", false },
        { "not an address", "/y", "", false },
    };

    for (const auto& c : cases)
    {
        const auto resolved = resolveRedirect (c.base, c.location);
        EXPECT_EQ (resolved, juce::String (c.resolved)) << c.base << " + " << c.location;
        // mayRedirect is checked on the resolved address, so an empty resolution must also be
        // refused.
        EXPECT_EQ (mayRedirect (c.base, resolved), c.mayGo) << c.base << " + " << c.location;
    }
}
