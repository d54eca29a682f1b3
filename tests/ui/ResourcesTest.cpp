/*
 * Checks the generated table of embedded resources and the typefaces loaded from it. Each entry
 * must be reachable by its resource name and by its file name, with the same pointer and size, and
 * must start with a TrueType or PNG signature. Misses must return null and a size of zero. The
 * logos are decoded to check their pixel sizes and ink, and the Python script regenerates them so
 * they can be compared byte for byte. The typeface tests read the 'head' and 'hhea' tables
 * directly with the helpers below and compare them with the family metrics the UI uses.
 */
#include "resources/EmbeddedResources.h"
#include "ui/TextShaper.h"
#include "ui/Typography.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>

namespace res = pelorbank::EmbeddedResources;
namespace type = pelorbank::ui::type;

namespace
{
    // Big-endian reads, the byte order TrueType stores its fields in. readS16 reinterprets the
    // same two bytes as signed, so bytes 0xFF 0xFE give -2.
    int readU16 (const char* p) { return ((unsigned char) p[0] << 8) | (unsigned char) p[1]; }
    int readS16 (const char* p) { return (int) (std::int16_t) readU16 (p); }

    // The offset of a table in a TrueType file, or -1.
    int tableOffset (const char* font, std::int32_t size, const char* tag)
    {
        // numTables sits at byte 4 of the offset table. The 16-byte table records follow from byte
        // 12 as tag, checksum, offset and length, so a table's offset is bytes 8 to 11 of its
        // record. The loop stops before any record that would run past size.
        const auto numTables = readU16 (font + 4);
        for (int i = 0; i < numTables && 12 + 16 * (i + 1) <= size; ++i)
        {
            const auto* record = font + 12 + 16 * i;
            if (std::memcmp (record, tag, 4) == 0)
                return (int) (((unsigned char) record[8] << 24) | ((unsigned char) record[9] << 16)
                              | ((unsigned char) record[10] << 8) | (unsigned char) record[11]);
        }
        return -1;
    }

    // Walks up from the test program's folder to the first ancestor holding tools/make_logo.py. It
    // returns a default File when it reaches the root or a folder that does not exist, and the
    // script test then skips.
    juce::File sourceRoot()
    {
        // The tests run from inside the build tree, which lies in the source tree.
        for (auto dir = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
             dir.exists() && ! dir.isRoot(); dir = dir.getParentDirectory())
            if (dir.getChildFile ("tools/make_logo.py").existsAsFile())
                return dir;
        return {};
    }
}

TEST (EmbeddedResources, EveryEntryIsFoundByBothNamesAndHasItsSignature)
{
    for (int i = 0; i < res::count; ++i)
    {
        SCOPED_TRACE (res::fileNames[i]);

        // The resource name is the file name without its other characters, the dot as "_".
        juce::String derived;
        for (auto c : juce::String (res::fileNames[i]))
            if (juce::CharacterFunctions::isLetterOrDigit (c) || c == '.')
                derived += c == '.' ? juce::juce_wchar ('_') : c;
        EXPECT_EQ (derived, juce::String (res::resourceNames[i]));

        // Both sizes start at -1, so a lookup that leaves them untouched cannot pass as a match.
        std::int32_t size = -1, sizeByFile = -1;
        const auto* data = res::find (res::resourceNames[i], size);
        ASSERT_NE (data, nullptr);
        EXPECT_GT (size, 1000);
        // The two lookups must return the very same pointer, not merely equal bytes.
        EXPECT_EQ (res::findByFileName (res::fileNames[i], sizeByFile), data);
        EXPECT_EQ (sizeByFile, size);

        // Any entry not ending in .ttf is expected to be a PNG. The four bytes are the TrueType
        // sfnt version 1.0, and the eight bytes are the standard PNG file signature.
        static const unsigned char trueType[] = { 0, 1, 0, 0 };
        static const unsigned char png[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
        if (juce::String (res::fileNames[i]).endsWith (".ttf"))
            EXPECT_EQ (std::memcmp (data, trueType, sizeof (trueType)), 0);
        else
            EXPECT_EQ (std::memcmp (data, png, sizeof (png)), 0);
    }
}

TEST (EmbeddedResources, MissesYieldNullAndZeroSize)
{
    // "ostrellogo2Y_png" has the hash of "ostrellogo1x_png" ('1' + 1 and 'x' - 31 cancel out).
    ASSERT_EQ (res::hashName ("ostrellogo2Y_png"), res::hashName ("ostrellogo1x_png"));

    struct Case { const char* name; bool byFileName; };
    const Case misses[] = {
        { "ostrel-logo@2x.png", false },        // a file name given as a resource name
        { "ostrellogo2x_png", true },           // and the other way round
        { "ibmplexmonoregular_ttf", false },    // another case
        { "ARCHIVOPELORBANK-400.TTF", true },
        { "ostrellogo2Y_png", false },          // a colliding hash is not a match
        { "", false },
        { "", true },
        { nullptr, false },
        { nullptr, true },
    };

    for (const auto& c : misses)
    {
        // Null names get a printable label in the trace.
        SCOPED_TRACE (c.name == nullptr ? "(null)" : c.name);
        // size starts non-zero, so the test sees that every miss, null and empty names included,
        // writes 0 back.
        std::int32_t size = 123;
        const auto* data = c.byFileName ? res::findByFileName (c.name, size) : res::find (c.name, size);
        EXPECT_EQ (data, nullptr);
        EXPECT_EQ (size, 0);
    }
}

TEST (EmbeddedResources, LogosHaveTheirPixelSizesAndLightInkOnTransparent)
{
    const struct { const char* file; int width, height; } logos[] = {
        { "ostrel-logo@1x.png", 101, 24 }, { "ostrel-logo@2x.png", 203, 48 }, { "ostrel-logo@3x.png", 304, 72 },
    };

    for (const auto& logo : logos)
    {
        SCOPED_TRACE (logo.file);
        std::int32_t size = 0;
        const auto* data = res::findByFileName (logo.file, size);
        ASSERT_NE (data, nullptr);
        const auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), logo.width);
        EXPECT_EQ (image.getHeight(), logo.height);
        EXPECT_TRUE (image.hasAlphaChannel());

        // Opposite corners must be fully transparent.
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (logo.width - 1, logo.height - 1).getAlpha(), 0);

        int opaque = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto p = image.getPixelAt (x, y); p.getAlpha() == 255)
                {
                    ++opaque;
                    // Every fully opaque pixel must be light ink.
                    EXPECT_GT (p.getPerceivedBrightness(), 0.85f);
                }
        // At least a twentieth of the area must be opaque ink. For the 1x logo that is 101 * 24 /
        // 20, which is 121 pixels in integer division.
        EXPECT_GT (opaque, logo.width * logo.height / 20);
    }
}

TEST (EmbeddedResources, LogoScriptRegeneratesTheShippedFilesExactly)
{
    const auto root = sourceRoot();
    if (root == juce::File())
        GTEST_SKIP() << "source tree not found beside the test program";

    // A temp folder name that does not yet exist, so output is not mixed with an earlier run's.
    const auto outDir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("pelorbank-logo", {}, false);
    ASSERT_TRUE (outDir.createDirectory());

    juce::ChildProcess python;
    // Runs the script with python3 from the PATH, passing it the output folder. A non-zero exit
    // fails the test with the script's output attached.
    ASSERT_TRUE (python.start (juce::StringArray { "python3", root.getChildFile ("tools/make_logo.py").getFullPathName(),
                                                   outDir.getFullPathName() }));
    const auto output = python.readAllProcessOutput();
    ASSERT_EQ (python.getExitCode(), 0u) << output;

    // Starts at index 3, so the first three entries are not compared. Each later entry must come
    // out of the script with the same size and bytes as the embedded copy.
    for (int i = 3; i < res::count; ++i)
    {
        SCOPED_TRACE (res::fileNames[i]);
        juce::MemoryBlock regenerated;
        ASSERT_TRUE (outDir.getChildFile (res::fileNames[i]).loadFileAsData (regenerated));
        std::int32_t size = 0;
        const auto* shipped = res::findByFileName (res::fileNames[i], size);
        ASSERT_EQ ((size_t) size, regenerated.getSize());
        EXPECT_EQ (std::memcmp (shipped, regenerated.getData(), (size_t) size), 0);
    }
    outDir.deleteRecursively();
}

TEST (EmbeddedTypefaces, LoadHeadlessWithInkForTheFaceSymbols)
{
    const juce::juce_wchar symbols[] = { 0x2212, 0x2013, 0x00B7, 'H' };
    for (int kind = 0; kind < 3; ++kind)
    {
        SCOPED_TRACE (type::fileNameForKind (kind));
        auto typeface = type::loadTypeface (kind);
        ASSERT_NE (typeface, nullptr);
        // A name equal to the default sans-serif would mean the load fell back instead of using
        // the embedded face.
        EXPECT_NE (typeface->getName(), juce::Font::getDefaultSansSerifFontName());

        for (auto c : symbols)
        {
            juce::Path outline;
            typeface->getOutlineForGlyph ((int) c, outline);
            // An empty bounding box means the face draws no ink for that code point.
            EXPECT_FALSE (outline.getBounds().isEmpty()) << "U+" << juce::String::toHexString ((int) c);
        }
    }
}

TEST (EmbeddedTypefaces, FamilyMetricsAreTheTypefacesOwn)
{
    // Ascender and descender from 'hhea', capital height measured on the outline of "H", all over the em.
    const struct { int kind; std::int32_t family; } faces[] = { { 0, 0 }, { 1, 0 }, { 2, 1 } };
    // Kinds 0 and 1 must both match family 0's metrics, and kind 2 must match family 1's.
    for (const auto& face : faces)
    {
        SCOPED_TRACE (type::fileNameForKind (face.kind));
        std::int32_t size = 0;
        const auto* font = res::findByFileName (type::fileNameForKind (face.kind), size);
        ASSERT_NE (font, nullptr);
        const auto head = tableOffset (font, size, "head");
        const auto hhea = tableOffset (font, size, "hhea");
        ASSERT_GT (head, 0);
        ASSERT_GT (hhea, 0);
        // unitsPerEm is at byte 18 of 'head'. The ascender and descender are at bytes 4 and 6 of
        // 'hhea'; the descender is stored negative and is flipped here to a positive depth.
        const auto unitsPerEm = (float) readU16 (font + head + 18);
        const auto ascender = (float) readS16 (font + hhea + 4);
        const auto descender = (float) -readS16 (font + hhea + 6);

        juce::Path outline;
        // The outline's top y is negative above the baseline, and rescaling by (ascender +
        // descender) / unitsPerEm expresses it over the em. For instance, a top of -0.6 with
        // ascender + descender of 1.2 em gives a cap height of 0.72.
        type::loadTypeface (face.kind)->getOutlineForGlyph ('H', outline);
        // The framework's outlines are in units of ascender + descender.
        const auto capHeight = -outline.getBounds().getY() * (ascender + descender) / unitsPerEm;

        const auto& metrics = type::familyMetrics (face.family);
        EXPECT_NEAR (metrics.ascent, ascender / unitsPerEm, 1.0e-4f);
        EXPECT_NEAR (metrics.descent, descender / unitsPerEm, 1.0e-4f);
        // Cap height gets a wider tolerance than ascent and descent because it is measured from
        // outline bounds.
        EXPECT_NEAR (metrics.capHeight, capHeight, 1.0e-3f);
    }
}
