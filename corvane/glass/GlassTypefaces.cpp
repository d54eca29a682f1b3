/*
 * Keeps the application's regular and bold typefaces in a process-wide holder that the framework
 * deletes at shut-down. It answers lookups for fonts that ask for the default sans-serif family.
 * Only install creates the holder, so clear does nothing and get returns null until install has
 * run. Install and clear both flush the framework's typeface cache, so fonts resolved earlier pick
 * up the change.
 */
#include "corvane/glass/GlassTypefaces.h"

#include <juce_events/juce_events.h>

namespace corvane::glass
{
namespace
{
    // Released with the framework's other process-wide objects at shut-down.
    class TypefaceHolder : public juce::DeletedAtShutdown
    {
    public:
        // Clearing the instance pointer makes getInstanceWithoutCreating return null after
        // shut-down rather than the deleted holder.
        ~TypefaceHolder() override { clearSingletonInstance(); }

        juce::Typeface::Ptr regular, bold;

        // The single-threaded singleton has no locking, so install, clear and get must not run at
        // the same time on different threads.
        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (TypefaceHolder)
    };

    JUCE_IMPLEMENT_SINGLETON (TypefaceHolder)

    bool styleIsBold (const juce::String& style)
    {
        // "SemiBold" and "Bold" and the like all ask for the heavier face.
        return style.containsIgnoreCase ("bold") || style.containsIgnoreCase ("black")
            || style.containsIgnoreCase ("heavy");
    }
}

void GlassTypefaces::install (juce::Typeface::Ptr regular, juce::Typeface::Ptr bold)
{
    auto* holder = TypefaceHolder::getInstance();
    holder->regular = std::move (regular);
    holder->bold = std::move (bold);
    juce::Typeface::clearTypefaceCache();
}

void GlassTypefaces::clear()
{
    if (auto* holder = TypefaceHolder::getInstanceWithoutCreating())
    {
        holder->regular = nullptr;
        holder->bold = nullptr;
        juce::Typeface::clearTypefaceCache();
    }
}

juce::Typeface::Ptr GlassTypefaces::get (bool bold)
{
    if (auto* holder = TypefaceHolder::getInstanceWithoutCreating())
        return bold ? holder->bold : holder->regular;
    return nullptr;
}

juce::Typeface::Ptr GlassTypefaces::findForDefaultSans (const juce::Font& font)
{
    // The family name must match exactly; any other family gets null, and the framework resolves
    // it as usual.
    if (font.getTypefaceName() != juce::Font::getDefaultSansSerifFontName())
        return nullptr;
    // The bold face is chosen by the bold flag or by the style; for example, a style of "SemiBold
    // Italic" picks the bold face.
    return get (font.isBold() || styleIsBold (font.getTypefaceStyle()));
}
}
