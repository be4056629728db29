/*
 * Compares two sets of names, the QEL_Stream_ functions that the header marks with QEL_STREAM_API
 * and the symbols that nm finds defined in the library, so a missing export and a stray one both
 * fail.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace
{
std::set<std::string> DeclaredFunctions()
{
    std::ifstream Header(QEL_HEADER_FILE);
    std::stringstream Text;
    Text << Header.rdbuf();
    const std::string Content = Text.str();
    // The [^;(]* keeps a match inside one declaration, so the captured name is the one right
    // before its own parenthesis.
    const std::regex Declaration(R"(QEL_STREAM_API[^;(]*\b(QEL_Stream_\w+)\s*\()");
    std::set<std::string> Names;
    for (std::sregex_iterator It(Content.begin(), Content.end(), Declaration), End; It != End; ++It)
        Names.insert((*It)[1].str());
    return Names;
}

std::set<std::string> ExportedSymbols()
{
    const std::string Command = std::string("nm -D --defined-only ") + QEL_LIBRARY_FILE;
    std::set<std::string> Names;
    FILE* Pipe = popen(Command.c_str(), "r");
    // An empty set fails the comparison below, as the declared set was asserted not to be empty.
    if (Pipe == nullptr)
        return Names;
    char Line[1024];
    while (std::fgets(Line, sizeof(Line), Pipe) != nullptr)
    {
        std::istringstream Fields(Line);
        std::string Address, Type, Name;
        if (Fields >> Address >> Type >> Name)
            Names.insert(Name);
    }
    pclose(Pipe);
    return Names;
}
}  // namespace

TEST(ExportedSymbolsTest, LibraryExportsExactlyTheDeclaredFunctions)
{
    const std::set<std::string> Declared = DeclaredFunctions();
    ASSERT_FALSE(Declared.empty());
    EXPECT_TRUE(Declared.count("QEL_Stream_Init") == 1);
    EXPECT_EQ(ExportedSymbols(), Declared);
}
