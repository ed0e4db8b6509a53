/*
 * Starts real programs through CMDTool and compares what comes back with the exact text expected.
 * SplitArguments turns one string into words, and ProcessCommand hands such words to the program
 * without a shell, returns its output, and gives an empty string when the program cannot start.
 * With its last argument true, the target goes to the program named in the static CMDTool::Opener
 * instead.
 */
#include "devaids/CMDTool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/Debug.h"
#include "support/TempDir.h"

namespace {

using Custom::CMDTool;
using Words = std::vector<std::string>;

TEST(CMDToolTest, SplitArgumentsByWhitespaceWithQuotesGrouping) {
    struct Case {
        const char* text;
        Words words;
    };
    // Quotes are dropped and only stop whitespace from splitting: x"y z"w is one word, xy zw. A
    // pair of quotes with nothing inside still makes an empty word, and an unclosed quote runs to
    // the end.
    for (const Case& c : {Case{"", {}}, Case{"  \t ", {}}, Case{"a  b\tc", {"a", "b", "c"}},
                          Case{R"("a b" c)", {"a b", "c"}}, Case{R"(x"y z"w)", {"xy zw"}},
                          Case{R"("" a)", {"", "a"}}, Case{R"("unclosed x)", {"unclosed x"}},
                          Case{"$(id) `id` ;|&", {"$(id)", "`id`", ";|&"}}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CMDTool::SplitArguments(c.text), c.words);
    }
}

TEST(CMDToolTest, ShellMetacharactersReachTheProgramLiterally) {
    brio::test::TempDir dir;
    std::string victim = dir.Write("x", "keep");
    std::string out = CMDTool::ProcessCommand(
        "/bin/echo", "\"; rm -rf " + victim + "\" $(id) `id` a|b && >" + victim, false);
    EXPECT_EQ(out, "; rm -rf " + victim + " $(id) `id` a|b && >" + victim + "\n");
    EXPECT_EQ(dir.Read("x"), "keep");
}

TEST(CMDToolTest, ReadsTheWholeOutputAsUtf8) {
    // Found on PATH; more than a pipe's buffer; an invalid byte reads as U+FFFD.
    std::string big = CMDTool::ProcessCommand("seq", "1 20000", false);
    // The numbers and newlines come to 108894 bytes, so waiting for the program to exit before
    // draining its pipe would hang.
    EXPECT_EQ(std::count(big.begin(), big.end(), '\n'), 20000);
    EXPECT_EQ(big.substr(big.size() - 6), "20000\n");
    // The backslash must survive splitting, because printf itself turns \377 into the byte 0xFF.
    EXPECT_EQ(CMDTool::ProcessCommand("printf", R"(\377ok)", false), "\xEF\xBF\xBDok");
}

TEST(CMDToolTest, ProgramThatCannotStartIsLoggedAndGivesNothing) {
    engine::LogCapture log;
    EXPECT_EQ(CMDTool::ProcessCommand("/nonexistent/brio-tool", "a", false), "");
    EXPECT_EQ(CMDTool::ProcessCommand("", "", false), "");
    EXPECT_EQ(log.Count("CMDTool.ProcessCommand", engine::LogLevel::Error), 2u) << log.Dump();
}

TEST(CMDToolTest, ShellExecuteHandsTheTargetToTheOpenerAsOneArgument) {
    brio::test::TempDir dir;
    std::string record = (dir.Path() / "opened").string();
    // Writes a bar after each argument, so a target split at its space would leave two bars.
    std::string opener =
        dir.Write("opener.sh", "#!/bin/sh\nprintf '%s|' \"$@\" > '" + record + "'\n");
    ::chmod(opener.c_str(), 0755);
    CMDTool::Opener = opener;
    EXPECT_EQ(CMDTool::ProcessCommand("http://host/a b;$(id)", "ignored", true), "");
    EXPECT_EQ(dir.Read("opened"), "http://host/a b;$(id)|");
}

}  // namespace
