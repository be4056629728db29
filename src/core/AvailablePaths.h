#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Stream
{
// The signal paths a data stream has announced, in order of arrival, each once. Adding, removing
// and looking up a path take constant time. Not locked: its owner guards it.
class CAvailablePaths
{
public:
    CAvailablePaths() = default;
    CAvailablePaths(const CAvailablePaths&) = delete;
    CAvailablePaths& operator=(const CAvailablePaths&) = delete;

    // Appends Path unless it is listed already; false then.
    bool Add(std::string Path);
    // Removes Path; false when it is not listed.
    bool Remove(const std::string& Path);
    bool Contains(const std::string& Path) const;
    std::size_t Size() const { return m_Paths.size(); }
    void Clear();

    // Copies the first MaxCount paths in order, each cut to 127 characters and NUL-terminated.
    void CopyOut(char (*Slots)[128], std::size_t MaxCount) const;

private:
    // Nodes of a list keep their place, so the index can view the texts they hold.
    std::list<std::string> m_Paths;
    std::unordered_map<std::string_view, std::list<std::string>::const_iterator> m_Index;
};
}  // namespace Stream
