#pragma once
// Runs an external program for developer tooling. The program is started
// directly with an argument vector; no shell ever sees the arguments.
#include <string>
#include <string_view>
#include <vector>

#include "engine/TypeRegistry.h"

namespace Custom {

class CMDTool {
public:
    // With UseShellExecute false: starts `command` (looked up on PATH) with the
    // words of `argument`, reads its whole standard output and returns it once
    // the program has exited (standard input is empty, standard error is
    // discarded). With UseShellExecute true: hands `command` (a file or URL) to
    // the platform's opener as its one argument, waits for the opener and
    // returns "" (`argument` is not used). A program that cannot be started is
    // logged as an error and gives "".
    static std::string ProcessCommand(const std::string& command, const std::string& argument,
                                      bool UseShellExecute);

    // Splits argument text into words: runs of whitespace separate words; a
    // pair of double quotes groups the text between them (whitespace included)
    // and is removed; "" gives an empty word; an unclosed quote runs to the end.
    static std::vector<std::string> SplitArguments(std::string_view argument);

    // The platform's opener for UseShellExecute.
    static inline std::string Opener = "xdg-open";

    static void Reflect(engine::TypeBuilder<CMDTool>& t);
};

}  // namespace Custom
