#include "updates/UpdateInfo.h"

#include "updates/Platform.h"
#include "updates/UntrustedText.h"

namespace ostrel::updates
{
    UpdateInfo UpdateInfo::parse (const juce::String& replyText,
                                  const juce::String& productId,
                                  const juce::String& currentVersion)
    {
        UpdateInfo info;
        info.productId = productId;
        info.currentVersion = currentVersion;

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

        // The first version key that is not empty wins, before trimming: a
        // "latest" of spaces hides the others.
        auto latest = textOf (*object, "latest");

        if (latest.isEmpty())
            latest = textOf (*object, platformName() + "Version");

        if (latest.isEmpty())
            latest = textOf (*object, "version");

        info.latest = cleanText (latest, maxVersionChars);
        info.page = cleanHttpsLink (textOf (*object, "page"));

        if (auto* download = object->getProperty ("download").getDynamicObject())
            info.download = cleanHttpsLink (textOf (*download, platformName()));

        return info;
    }
}
