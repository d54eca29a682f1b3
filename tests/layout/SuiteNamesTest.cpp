// Every GoogleTest suite is named in one test file only, across all the test
// programs: a failing case's name (CTest's too, which is Suite.Case) then
// says which file to open. Files that share a fixture give it an alias each.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace
{
    // The source with its comments, string and character literals blanked,
    // so that only code is read for test macros.
    std::string codeOnly (const std::string& text)
    {
        std::string out;
        out.reserve (text.size());
        size_t i = 0;
        const auto at = [&] (const char* s) { return text.compare (i, std::char_traits<char>::length (s), s) == 0; };
        const auto skipTo = [&] (const std::string& end) {
            const auto stop = text.find (end, i);
            i = stop == std::string::npos ? text.size() : stop + end.size();
            out += ' ';
        };
        while (i < text.size())
        {
            if (at ("//"))
                skipTo ("\n");
            else if (at ("/*"))
                skipTo ("*/");
            else if (at ("R\""))
            {
                const auto open = text.find ('(', i);
                if (open == std::string::npos)
                    break;
                const auto delimiter = text.substr (i + 2, open - i - 2);
                i = open + 1;
                skipTo (")" + delimiter + "\"");
            }
            else if (text[i] == '\'' && i > 0 && std::isxdigit (static_cast<unsigned char> (text[i - 1])) != 0)
                out += text[i++]; // a digit separator, as in 1'000
            else if (text[i] == '"' || text[i] == '\'')
            {
                const char quote = text[i++];
                while (i < text.size() && text[i] != quote && text[i] != '\n')
                    i += text[i] == '\\' ? 2 : 1;
                ++i;
                out += ' ';
            }
            else
                out += text[i++];
        }
        return out;
    }

    // The suites a source defines cases in.
    std::set<std::string> suitesNamedIn (const std::string& text)
    {
        static const std::regex testMacro (R"(\b(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\s*\(\s*(\w+)\s*,)");
        const auto code = codeOnly (text);
        std::set<std::string> suites;
        for (std::sregex_iterator m (code.begin(), code.end(), testMacro), end; m != end; ++m)
            suites.insert ((*m)[1].str());
        return suites;
    }

    // Each suite named in more than one file, as "Suite: file file...".
    std::string sharedSuites (const std::map<std::string, std::string>& sources)
    {
        std::map<std::string, std::set<std::string>> filesOf;
        for (const auto& [file, text] : sources)
            for (const auto& suite : suitesNamedIn (text))
                filesOf[suite].insert (file);
        std::string report;
        for (const auto& [suite, files] : filesOf)
        {
            if (files.size() < 2)
                continue;
            report += suite + ":";
            for (const auto& f : files)
                report += " " + f;
            report += "\n";
        }
        return report;
    }

    // The test programs' sources, by their path from the root.
    std::map<std::string, std::string> testSources (const fs::path& root)
    {
        std::map<std::string, std::string> sources;
        for (const auto& entry : fs::recursive_directory_iterator (root / "tests"))
        {
            const auto ext = entry.path().extension();
            if (! entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            std::ifstream in (entry.path());
            std::stringstream text;
            text << in.rdbuf();
            sources[entry.path().lexically_relative (root).generic_string()] = text.str();
        }
        return sources;
    }
}

TEST (SuiteNames, AreReadFromTestMacrosInCodeOnly)
{
    struct Case
    {
        const char* source;
        std::set<std::string> suites;
    };
    const Case cases[] = {
        { "TEST (Plain, A) {}\nTEST_F(Fixture,B) {}\nTEST_P (\n    Param,\n    C) {}", { "Plain", "Fixture", "Param" } },
        { "TYPED_TEST (Typed, A) {}\nTYPED_TEST_P (TypedP, B) {}", { "Typed", "TypedP" } },
        // An alias names the suite; the fixture behind it does not.
        { "using AdvancedPanel = FaceTest;\nTEST_F (AdvancedPanel, A) {}", { "AdvancedPanel" } },
        // An instantiation's prefix is not a suite of cases written here.
        { "INSTANTIATE_TEST_SUITE_P (Forms, Drawn, values);", {} },
        { "MY_TEST (Other, A)\nCONTEST (Other, B)", {} },
        { "// TEST_F (OldName, A)\n/* TEST (Gone, B)\n TEST (Gone, C) */ TEST (Kept, D) {}", { "Kept" } },
        { "auto s = \"TEST (Quoted, A) \\\" TEST (StillQuoted, B)\";\nchar c = '\"'; TEST (AfterChar, C) {}", { "AfterChar" } },
        { "auto s = R\"x(TEST (Raw, A) )\" TEST (Raw, B))x\"; TEST (AfterRaw, C) {}", { "AfterRaw" } },
        { "auto n = 0x7f'ff + 1'000; TEST (AfterSeparators, A) {}", { "AfterSeparators" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (suitesNamedIn (c.source), c.suites) << c.source;
}

TEST (SuiteNames, ASuiteInTwoFilesIsReportedWithBoth)
{
    const std::map<std::string, std::string> sources {
        { "tests/ui/AdvancedPanelTest.cpp", "TEST_F (FaceTest, Opens) {}\nTEST_F (FaceTest, Closes) {}" },
        { "tests/ui/KnobGestureTest.cpp", "TEST_F (FaceTest, Drags) {}\nTEST (KnobGesture, Wheel) {}" },
        // Two programs, one CTest list: a suite shared across folders counts too.
        { "tests/engine/ReadoutTest.cpp", "TEST (Readouts, Engine) {}" },
        { "tests/ui/ReadoutsTest.cpp", "TEST (Readouts, Face) {}" },
        { "tests/ui/FaceFixture.h", "struct FaceTest : ::testing::Test {};" },
    };
    EXPECT_EQ (sharedSuites (sources), "FaceTest: tests/ui/AdvancedPanelTest.cpp tests/ui/KnobGestureTest.cpp\n"
                                       "Readouts: tests/engine/ReadoutTest.cpp tests/ui/ReadoutsTest.cpp\n");
}

TEST (SuiteNames, EachSuiteOfTheTreeIsNamedInOneFile)
{
    const auto sources = testSources (fs::path (PELORBANK_SOURCE_ROOT));
    // The tree was found and read: this very file names its suite.
    ASSERT_EQ (suitesNamedIn (sources.at ("tests/layout/SuiteNamesTest.cpp")), std::set<std::string> { "SuiteNames" });
    EXPECT_EQ (sharedSuites (sources), "");
}
