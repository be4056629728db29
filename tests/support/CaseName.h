#pragma once

#include <cctype>
#include <string>

namespace qeltest
{
// A parameterised test's name from a case's text: its letters and digits, each run of other
// characters one underscore ("Value is not convertible to double." gives
// Value_is_not_convertible_to_double).
inline std::string CaseName(const std::string& Text)
{
    std::string Name;
    for (const char Character : Text)
        if (std::isalnum(static_cast<unsigned char>(Character)))
            Name += Character;
        else if (!Name.empty() && Name.back() != '_')
            Name += '_';
    if (!Name.empty() && Name.back() == '_')
        Name.pop_back();
    return Name.empty() ? "Empty" : Name;
}
}  // namespace qeltest
