/*
 * Keeps paths in a list in arrival order, beside a hash index whose keys view the list's own
 * strings and whose values are list positions. Each change updates both, and no key may outlive
 * its string.
 */
#include "core/AvailablePaths.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Stream
{
bool CAvailablePaths::Add(std::string Path)
{
    if (m_Index.count(Path) != 0)
        return false;
    // Listed first, so that the key views the stored text and not the argument, which ends with
    // the call.
    const auto Listed = m_Paths.insert(m_Paths.end(), std::move(Path));
    m_Index.emplace(*Listed, Listed);
    return true;
}

bool CAvailablePaths::Remove(const std::string& Path)
{
    const auto Found = m_Index.find(Path);
    if (Found == m_Index.end())
        return false;
    const auto Listed = Found->second;
    // The key views the listed text: it goes first.
    m_Index.erase(Found);
    m_Paths.erase(Listed);
    return true;
}

bool CAvailablePaths::Contains(const std::string& Path) const
{
    return m_Index.count(Path) != 0;
}

void CAvailablePaths::Clear()
{
    m_Index.clear();
    m_Paths.clear();
}

void CAvailablePaths::CopyOut(char (*Slots)[128], std::size_t MaxCount) const
{
    auto Listed = m_Paths.begin();
    for (std::size_t Index = 0; Index < MaxCount && Listed != m_Paths.end(); ++Index, ++Listed)
    {
        // Leaves the last of 128 bytes for the NUL.
        const std::size_t Length = std::min<std::size_t>(Listed->size(), 127);
        std::memcpy(Slots[Index], Listed->data(), Length);
        Slots[Index][Length] = '\0';
    }
}
}  // namespace Stream
