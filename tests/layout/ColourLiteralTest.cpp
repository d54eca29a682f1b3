// The window's colours are written once, in the palette files: a colour
// written as a number anywhere else under ui/ or corvane/ fails here.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
    // Paths relative to the source root with forward slashes, exactly as literalsUnder builds
    // them; these files are skipped whole.
    const std::set<std::string> paletteFiles = { "ui/FacePalette.h", "ui/paint/LivePalette.h",
                                                 "corvane/glass/GlassPalette.h" };

    // The fast drawing routes hold pixel masks and hash constants of colour
    // width; there only a colour built from a number counts.
    bool isRenderCode (const std::string& path) { return path.rfind ("ui/render/", 0) == 0; }

    // Text after the first "//" is dropped, so a colour in a trailing comment does not count.
    // Anywhere, fromRGB, fromRGBA, or a Colour whose first argument starts with a digit or 0x
    // counts. Outside render code, any 6- or 8-digit hex number, optionally ending in u, counts
    // too. So 0x2013 and 0xffu pass, but 0xB2C6E4 fails outside render code.
    bool holdsColourLiteral (std::string line, bool renderCode)
    {
        line = line.substr (0, line.find ("//"));
        static const std::regex built (R"(\bfromRGBA?\b|\bColour\s*[({]\s*(0[xX]|\d))");
        static const std::regex wide (R"(\b0[xX][0-9a-fA-F]{6}([0-9a-fA-F]{2})?[uU]?\b)");
        return std::regex_search (line, built) || (! renderCode && std::regex_search (line, wide));
    }

    std::vector<std::string> literalsUnder (const fs::path& root, const std::string& folder)
    {
        std::vector<std::string> found;
        // Walks every subfolder and reads each .h and .cpp file line by line, collecting
        // "path:line: text" for every line that holds a literal.
        for (const auto& entry : fs::recursive_directory_iterator (root / folder))
        {
            const auto ext = entry.path().extension();
            if (! entry.is_regular_file() || (ext != ".h" && ext != ".cpp"))
                continue;
            const auto path = fs::relative (entry.path(), root).generic_string();
            if (paletteFiles.count (path) != 0)
                continue;
            std::ifstream in (entry.path());
            int number = 0;
            for (std::string line; std::getline (in, line);)
            {
                ++number;
                if (holdsColourLiteral (line, isRenderCode (path)))
                    found.push_back (path + ":" + std::to_string (number) + ": " + line);
            }
        }
        return found;
    }
}

TEST (ColourLiterals, TellColoursFromMasksAndCodes)
{
    struct Case { const char* line; bool render; bool colour; };
    const Case cases[] = {
        { "g.setColour (juce::Colour (0xff272c35u));", false, true },
        { "const juce::Colour c { 0xff272c35 };", false, true },
        { "auto c = juce::Colour::fromRGB (1, 2, 3);", false, true },
        { "juce::Colour (12, 34, 56)", false, true },
        { "constexpr juce::uint32 grid = 0xB2C6E4;", false, true },
        { "return juce::Colour (0xff000000u | rgb);", true, true },
        { "rb = (dst & 0x00ff00ffu) * inverseAlpha;", true, false },
        { "v *= 0x9E3779B1u;", true, false },
        { "const auto r = (colour >> 16) & 0xffu;", false, false },
        { "charToString (static_cast<juce::juce_wchar> (0x2013));", false, false },
        { "juce::Colour (hue, saturation, brightness, alpha)", false, false },
        { "palette::opaque (palette::ground); // was 0xff04060b", false, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (holdsColourLiteral (c.line, c.render), c.colour) << c.line;
}

TEST (ColourLiterals, StandOnlyInThePalettes)
{
    const fs::path root (PELORBANK_SOURCE_ROOT);
    // Each folder is reported separately, listing every offending line.
    for (const auto* folder : { "ui", "corvane" })
    {
        const auto found = literalsUnder (root, folder);
        std::string list;
        for (const auto& f : found)
            list += "\n  " + f;
        EXPECT_TRUE (found.empty()) << "colours written outside the palettes:" << list;
    }
}
