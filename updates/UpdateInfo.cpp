/*
 * Turns a reply of the update service into an UpdateInfo and compares release versions. parse
 * checks nesting depth before the JSON parser runs, then takes the first non-empty of three
 * version keys, the page link and this platform's download link, each through the UntrustedText
 * cleaners. isNewerRelease splits both versions into leading dotted numbers and compares them as
 * decimal text, so numbers of any length compare without overflow.
 */
#include "updates/UpdateInfo.h"

#include "updates/Platform.h"
#include "updates/UntrustedText.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ostrel::updates
{
    UpdateInfo UpdateInfo::parse (const juce::String& replyText,
                                  const juce::String& productId,
                                  const juce::String& currentVersion)
    {
        // Filled in first so every early return still carries product and version; checkedAtMs
        // stays 0.
        UpdateInfo info;
        info.productId = productId;
        info.currentVersion = currentVersion;

        // Checked before JSON::parse, whose recursion per level would otherwise follow any depth
        // in the reply.
        if (! jsonNestingWithin (replyText, maxJsonNesting))
            return info;

        const auto root = juce::JSON::parse (replyText);
        auto* object = root.getDynamicObject();

        if (object == nullptr)
            return info;

        const auto textOf = [] (const juce::DynamicObject& from, const juce::Identifier& key)
        {
            return from.getProperty (key).toString();
        };

        // An object or array would give its type and address as text, an
        // infinite number "inf".
        const auto versionOf = [] (const juce::DynamicObject& from, const juce::Identifier& key)
        {
            const auto value = from.getProperty (key);
            const bool usable = value.isString() || value.isInt() || value.isInt64()
                             || (value.isDouble() && std::isfinite (static_cast<double> (value)));
            return usable ? value.toString() : juce::String();
        };

        // The first version key that is not empty wins, before trimming: a
        // "latest" of spaces hides the others.
        auto latest = versionOf (*object, "latest");

        if (latest.isEmpty())
            latest = versionOf (*object, platformName() + "Version");

        if (latest.isEmpty())
            latest = versionOf (*object, "version");

        info.latest = cleanVersionText (latest);
        info.page = cleanHttpsLink (textOf (*object, "page"));

        // A missing or non-object "download", or a platform key that is not an https link, leaves
        // download empty.
        if (auto* download = object->getProperty ("download").getDynamicObject())
            info.download = cleanHttpsLink (textOf (*download, platformName()));

        return info;
    }

    namespace
    {
        bool isAsciiDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

        // The leading run of dotted numbers, each without its leading zeros.
        std::vector<juce::String> leadingNumbers (const juce::String& version)
        {
            std::vector<juce::String> parts;
            auto p = version.getCharPointer();

            while (isAsciiDigit (*p))
            {
                juce::String digits;

                while (isAsciiDigit (*p))
                    digits += juce::String::charToString (*p++);

                // Leading zeros go so length alone orders numbers below; "0" becomes empty, equal
                // to a missing part. Example: "1.02.3-beta" gives 1, 2, 3.
                parts.push_back (digits.trimCharactersAtStart ("0"));

                // A dot not followed by a digit ends the run: "2." gives only 2, "1.2a.3" gives 1,
                // 2.
                if (*p != '.' || ! isAsciiDigit (*(p + 1)))
                    break;

                ++p;
            }

            return parts;
        }

        // Compares numbers of any length written in decimal without leading zeros.
        int compareNumbers (const juce::String& a, const juce::String& b)
        {
            // Without leading zeros the longer is larger: "10" against "9" gives 1 by length.
            if (a.length() != b.length())
                return a.length() < b.length() ? -1 : 1;

            return a.compare (b);
        }
    }

    bool isNewerRelease (const juce::String& candidate, const juce::String& current)
    {
        const auto ours = leadingNumbers (current);
        const auto theirs = leadingNumbers (candidate);

        if (ours.empty() || theirs.empty())
            return false;

        // A part past the shorter list's end is empty, equal to zero: "1.0" against "1" finds no
        // difference and returns false.
        for (size_t i = 0; i < std::max (ours.size(), theirs.size()); ++i)
        {
            const auto order = compareNumbers (i < theirs.size() ? theirs[i] : juce::String(),
                                               i < ours.size() ? ours[i] : juce::String());
            if (order != 0)
                return order > 0;
        }

        return false;
    }
}
