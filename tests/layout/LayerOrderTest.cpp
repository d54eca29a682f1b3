// Every source's #include "..." lines read against the folders' order in
// layers.txt: a header from a folder the including folder may not use fails.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
    // The parsed layers.txt: rows in file order, each folder's allowed folders and single headers,
    // tie exceptions, and faults found in the table text itself.
    struct LayerTable
    {
        std::vector<std::string> folders;                    // bottom up
        std::map<std::string, std::set<std::string>> mayUse; // itself and everything below it that it reaches
        std::map<std::string, std::set<std::string>> mayUseHeaders; // single headers of folders it does not reach whole
        std::set<std::pair<std::string, std::string>> ties;  // file, header
        std::vector<std::string> problems;
    };

    // Splits a line on whitespace.
    std::vector<std::string> words (const std::string& line)
    {
        std::istringstream in (line);
        std::vector<std::string> out;
        for (std::string w; in >> w;)
            out.push_back (w);
        return out;
    }

    // The longest declared folder that holds a path relative to the root; empty: none.
    std::string folderOf (const LayerTable& table, const std::string& path)
    {
        // The prefix is compared with a trailing slash, so "ui" does not claim "uix/…".
        // "ui/paint/Painter.cpp" goes to ui/paint, the longer of the two matching folders.
        std::string best;
        for (const auto& f : table.folders)
            if (path.compare (0, f.size() + 1, f + "/") == 0 && f.size() > best.size())
                best = f;
        return best;
    }

    // Text after '#' is ignored, "tie file header" adds one exception, and "folder: names…"
    // declares a row; anything else is recorded as a fault.
    LayerTable readTable (const std::string& text)
    {
        LayerTable table;
        std::istringstream in (text);
        for (std::string line; std::getline (in, line);)
        {
            line = line.substr (0, line.find ('#'));
            auto w = words (line);
            if (w.empty())
                continue;
            if (w[0] == "tie")
            {
                if (w.size() != 3)
                    table.problems.push_back ("a tie names one file and one header: " + line);
                else
                    table.ties.insert ({ w[1], w[2] });
                continue;
            }
            if (w[0].back() != ':')
            {
                table.problems.push_back ("not a row: " + line);
                continue;
            }
            const auto folder = w[0].substr (0, w[0].size() - 1);
            // A row always reaches its own folder.
            std::set<std::string> reach { folder };
            std::set<std::string> headers;
            for (size_t i = 1; i < w.size(); ++i)
            {
                // Only a folder declared on an earlier row is found here. Using it copies that
                // row's whole reach and single headers, so reach is transitive: in the fixture,
                // tools: ui/paint reaches tools, ui/paint, ui, processor, corvane and engine. A
                // name not yet declared is reported, so rows cannot refer to each other in a loop.
                if (table.mayUse.count (w[i]) != 0)
                {
                    reach.insert (table.mayUse[w[i]].begin(), table.mayUse[w[i]].end());
                    headers.insert (table.mayUseHeaders[w[i]].begin(), table.mayUseHeaders[w[i]].end());
                }
                else if (fs::path (w[i]).has_extension() && ! folderOf (table, w[i]).empty())
                    headers.insert (w[i]); // one header of a folder declared above
                else
                    table.problems.push_back (folder + " uses " + w[i] + ", which is not declared above it");
            }
            // A repeated row is reported, but its new reach still replaces the old one.
            if (table.mayUse.count (folder) != 0)
                table.problems.push_back (folder + " is declared twice");
            table.folders.push_back (folder);
            table.mayUse[folder] = std::move (reach);
            table.mayUseHeaders[folder] = std::move (headers);
        }
        return table;
    }

    bool isSource (const fs::path& p)
    {
        static const std::set<std::string> kinds { ".h", ".hpp", ".cpp", ".c", ".mm", ".in" };
        return kinds.count (p.extension().string()) != 0;
    }

    // Every include that goes against the table, as "file:line: header", then
    // the ties that no include uses any more and the table's own faults.
    std::vector<std::string> wrongWayIncludes (const fs::path& root, const LayerTable& table)
    {
        // Table faults lead the report, so a broken table fails even when every include is fine.
        std::vector<std::string> found = table.problems;
        std::set<std::pair<std::string, std::string>> tiesUsed;
        // Spaces are allowed around '#', and only quoted includes match, so angle-bracket includes
        // are never checked.
        static const std::regex include (R"re(^\s*#\s*include\s*"([^"]+)")re");

        for (const auto& folder : table.folders)
        {
            // A declared folder missing from the tree is skipped, not reported.
            if (! fs::is_directory (root / folder))
                continue;
            std::vector<fs::path> files;
            for (auto it = fs::recursive_directory_iterator (root / folder); it != fs::recursive_directory_iterator(); ++it)
            {
                // node_modules folders are not descended into.
                if (it->is_directory() && it->path().filename() == "node_modules")
                    it.disable_recursion_pending();
                else if (it->is_regular_file() && isSource (it->path()))
                    files.push_back (it->path());
            }
            // Sorting gives a stable report order, whatever order the file system lists entries
            // in.
            std::sort (files.begin(), files.end());

            for (const auto& file : files)
            {
                const auto name = file.lexically_relative (root).generic_string();
                // Each file is checked once, under the row of its deepest declared folder, even
                // though the walk over ui also visits ui/paint.
                const auto from = folderOf (table, name);
                if (from != folder)
                    continue; // a deeper folder's file, read with that folder

                std::ifstream in (file);
                int lineNumber = 0;
                for (std::string line; std::getline (in, line);)
                {
                    ++lineNumber;
                    std::smatch m;
                    if (! std::regex_search (line, m, include))
                        continue;
                    // As the compiler looks: beside the file first, then from the root.
                    fs::path target = file.parent_path() / m[1].str();
                    if (! fs::exists (target))
                        target = root / m[1].str();
                    if (! fs::exists (target))
                        continue; // not ours: the framework's or a generated file
                    // Normalising turns a path such as corvane/ui/../../processor/Proc.h into
                    // processor/Proc.h before its folder is looked up.
                    const auto header = target.lexically_normal().lexically_relative (root).generic_string();
                    const auto to = folderOf (table, header);
                    // An include passes when its header lies in a folder the including row
                    // reaches, or is one of that row's single headers. at() cannot throw here,
                    // since from equals the declared folder being walked.
                    if (! to.empty() && (table.mayUse.at (from).count (to) != 0 || table.mayUseHeaders.at (from).count (header) != 0))
                        continue;
                    // A tie excuses only the exact file and header pair, and each tie used is
                    // recorded for the stale-tie check below.
                    if (table.ties.count ({ name, header }) != 0)
                    {
                        tiesUsed.insert ({ name, header });
                        continue;
                    }
                    found.push_back (name + ":" + std::to_string (lineNumber) + ": " + header
                                     + (to.empty() ? " (in no declared folder)" : " (" + from + " may not use " + to + ")"));
                }
            }
        }
        // Single headers are checked for existence after the walk, whether or not any file
        // includes them.
        for (const auto& [folder, headers] : table.mayUseHeaders)
            for (const auto& header : headers)
                if (! fs::exists (root / header))
                    found.push_back (header + ", named for " + folder + ", is no file");
        // A tie that no include matched is reported as stale.
        for (const auto& tie : table.ties)
            if (tiesUsed.count (tie) == 0)
                found.push_back ("tie " + tie.first + " " + tie.second + " is no longer made");
        return found;
    }

    std::string readFile (const fs::path& p)
    {
        std::ifstream in (p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Each line ends with a newline, so no problems give an empty string and every expected report
    // ends in "\n".
    std::string joined (const std::vector<std::string>& lines)
    {
        std::string out;
        for (const auto& l : lines)
            out += l + "\n";
        return out;
    }

    // A made-up tree of sources, each a list of include lines.
    struct FixtureTree
    {
        fs::path root;

        // The folder name holds the run's random seed and the test's name, so tests in one run use
        // separate trees. Any leftover with the same name is removed first, and the destructor
        // removes the tree.
        explicit FixtureTree (const std::map<std::string, std::string>& files)
        {
            root = fs::temp_directory_path()
                 / ("layer-order-" + std::to_string (::testing::UnitTest::GetInstance()->random_seed()) + "-"
                    + ::testing::UnitTest::GetInstance()->current_test_info()->name());
            fs::remove_all (root);
            for (const auto& [name, text] : files)
            {
                fs::create_directories ((root / name).parent_path());
                std::ofstream (root / name) << text;
            }
        }
        ~FixtureTree() { fs::remove_all (root); }
    };

    // processor reaches engine, ui reaches processor and corvane, ui/paint everything ui reaches,
    // and tools everything ui/paint reaches. The tie lets processor/Proc.cpp include ui/Editor.h,
    // although processor does not reach ui.
    const char* const fixtureTable = R"(
engine:
corvane:
processor: engine
ui: processor corvane
ui/paint: ui
tools: ui/paint
tie processor/Proc.cpp ui/Editor.h
)";

    // The tree that keeps the fixture's order.
    const std::map<std::string, std::string> orderlyFixture {
        { "engine/Engine.h", "#pragma once\n" },
        { "engine/Engine.cpp", "#include \"engine/Engine.h\"\n#include <vector>\n#include \"juce_core.h\"\n" },
        { "corvane/glass/Glass.h", "#pragma once\n#include \"corvane/ui/Kit.h\"\n" },
        { "corvane/ui/Kit.h", "#pragma once\n" },
        { "processor/Proc.h", "#pragma once\n#include \"engine/Engine.h\"\n" },
        { "processor/Proc.cpp", "#include \"processor/Proc.h\"\n#include \"ui/Editor.h\" // makes its editor\n" },
        { "ui/Editor.h", "#pragma once\n#include \"processor/Proc.h\"\n#include \"corvane/glass/Glass.h\"\n" },
        { "ui/paint/Painter.cpp", "#include \"ui/Editor.h\"\n#include \"engine/Engine.h\"\n" },
        { "tools/Tool.cpp", "#include \"Local.h\"\n#include \"ui/paint/Painter.cpp\"\n" },
        { "tools/Local.h", "#pragma once\n" },
    };
}

TEST (LayerOrder, TheSourceTreeKeepsTheDeclaredOrder)
{
    const fs::path root (PELORBANK_SOURCE_ROOT);
    const auto table = readTable (readFile (root / "layers.txt"));
    ASSERT_FALSE (table.folders.empty());
    // An empty report means the real tree has no wrong-way include, table fault, missing single
    // header or stale tie.
    EXPECT_EQ (joined (wrongWayIncludes (root, table)), "");
}

TEST (LayerOrder, AnOrderlyTreePassesWithItsTieAndTheUsesThatComeAlong)
{
    const FixtureTree tree (orderlyFixture);
    // Covers the tie and tools/Local.h resolving beside its file. It also covers the angle-bracket
    // and unknown includes in Engine.cpp being ignored, and ui/paint using engine through ui's
    // reach.
    EXPECT_EQ (joined (wrongWayIncludes (tree.root, readTable (fixtureTable))), "");
}

TEST (LayerOrder, AWrongWayIncludeIsReportedWithItsFileAndLine)
{
    struct Case
    {
        const char* file;
        const char* text;
        const char* report;
    };
    const Case cases[] = {
        { "engine/Engine.cpp", "#include <vector>\n#include \"processor/Proc.h\"\n",
          "engine/Engine.cpp:2: processor/Proc.h (engine may not use processor)\n" },
        { "corvane/glass/Glass.h", "#pragma once\n  #  include \"ui/Editor.h\"\n",
          "corvane/glass/Glass.h:2: ui/Editor.h (corvane may not use ui)\n" },
        // ui/paint is a folder of its own above ui, not a part of it.
        { "ui/Editor.h", "#pragma once\n#include \"ui/paint/Painter.cpp\"\n",
          "ui/Editor.h:2: ui/paint/Painter.cpp (ui may not use ui/paint)\n" },
        // A relative path is followed from beside the file, as the compiler looks.
        { "corvane/ui/Kit.h", "#include \"../../processor/Proc.h\"\n",
          "corvane/ui/Kit.h:1: processor/Proc.h (corvane may not use processor)\n" },
        // A tie allows one file one header, nothing else.
        { "processor/Proc.h", "#pragma once\n#include \"ui/Editor.h\"\n",
          "processor/Proc.h:2: ui/Editor.h (processor may not use ui)\n" },
        { "engine/Engine.h", "#include \"tests/Helper.h\"\n", "engine/Engine.h:1: tests/Helper.h (in no declared folder)\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        // Each case replaces one file of the orderly tree. tests/Helper.h exists in every tree, so
        // the last case's include resolves to a file outside any declared folder instead of being
        // skipped.
        auto files = orderlyFixture;
        files[c.file] = c.text;
        files["tests/Helper.h"] = "#pragma once\n";
        const FixtureTree tree (files);
        EXPECT_EQ (joined (wrongWayIncludes (tree.root, readTable (fixtureTable))), c.report);
    }
}

TEST (LayerOrder, TheTableItselfIsChecked)
{
    const FixtureTree tree (orderlyFixture);
    // A row may use only rows above it, so the order cannot loop.
    EXPECT_THAT (joined (wrongWayIncludes (tree.root, readTable ("engine: processor\nprocessor: engine\n"))),
                 ::testing::HasSubstr ("engine uses processor, which is not declared above it\n"));
    // A tie that no include makes any more goes from the table.
    EXPECT_EQ (joined (wrongWayIncludes (tree.root, readTable (std::string (fixtureTable) + "tie engine/Engine.cpp ui/Editor.h\n"))),
               "tie engine/Engine.cpp ui/Editor.h is no longer made\n");
}

TEST (LayerOrder, ARowMayNameSingleHeadersOfAFolder)
{
    // The window's folder sees one header of the processor's, and what sits
    // above the window sees that one too, and no more.
    const char* const table = "engine:\nprocessor: engine\nui: processor/Door.h\nui/paint: ui\n";
    const std::map<std::string, std::string> files {
        { "engine/Engine.h", "#pragma once\n" },
        { "processor/Door.h", "#pragma once\n#include \"engine/Engine.h\"\n" },
        { "processor/Proc.h", "#pragma once\n#include \"processor/Door.h\"\n" },
        { "ui/Editor.h", "#pragma once\n#include \"processor/Door.h\"\n" },
        { "ui/paint/Painter.cpp", "#include \"ui/Editor.h\"\n#include \"processor/Door.h\"\n" },
    };
    // The temporary tree lives until the end of this full expression, so it still exists while
    // wrongWayIncludes walks it. Door.h includes engine under processor's own row, and ui/paint
    // may use Door.h because it inherits ui's single headers.
    EXPECT_EQ (joined (wrongWayIncludes (FixtureTree (files).root, readTable (table))), "");

    struct Case
    {
        const char* file;
        const char* text;
        const char* report;
    };
    const Case cases[] = {
        { "ui/Editor.h", "#include \"processor/Proc.h\"\n", "ui/Editor.h:1: processor/Proc.h (ui may not use processor)\n" },
        { "ui/paint/Painter.cpp", "#include \"processor/Proc.h\"\n",
          "ui/paint/Painter.cpp:1: processor/Proc.h (ui/paint may not use processor)\n" },
        // A header brings no more of its folder's reach than itself.
        { "ui/Editor.h", "#include \"engine/Engine.h\"\n", "ui/Editor.h:1: engine/Engine.h (ui may not use engine)\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        auto changed = files;
        changed[c.file] = c.text;
        const FixtureTree tree (changed);
        EXPECT_EQ (joined (wrongWayIncludes (tree.root, readTable (table))), c.report);
    }

    // A header named for a row must exist; one of an undeclared folder is no header.
    const FixtureTree tree (files);
    // processor is a declared folder, so Gone.h is accepted as a single header when the table is
    // read, and only the existence check afterwards reports it. elsewhere is no declared folder,
    // so the next table fails while it is being read.
    EXPECT_EQ (joined (wrongWayIncludes (tree.root, readTable (std::string (table) + "tools: processor/Gone.h\n"))),
               "processor/Gone.h, named for tools, is no file\n");
    EXPECT_EQ (joined (wrongWayIncludes (tree.root, readTable (std::string (table) + "tools: elsewhere/Door.h\n"))),
               "tools uses elsewhere/Door.h, which is not declared above it\n");
}
