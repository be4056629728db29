#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace qeltest
{
// A directory of its own under the test's temporary directory, removed with all it holds when it
// goes. Its path is empty when it could not be made.
class ScratchDirectory
{
public:
    explicit ScratchDirectory(const std::string& Prefix)
    {
        std::string Template = ::testing::TempDir() + Prefix + "XXXXXX";
        if (mkdtemp(Template.data()) != nullptr)
            m_Path = Template;
    }

    ~ScratchDirectory()
    {
        std::error_code Ignored;
        if (!m_Path.empty())
            std::filesystem::remove_all(m_Path, Ignored);
    }

    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};
}  // namespace qeltest
