#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <json/reader.h>

namespace qeltest
{
// The JSON value of Text; a parse failure fails the calling test.
inline Json::Value ParseJson(const std::string& Text)
{
    Json::Value Value;
    std::string Errors;
    const Json::CharReaderBuilder Builder;
    const std::unique_ptr<Json::CharReader> Reader(Builder.newCharReader());
    EXPECT_TRUE(Reader->parse(Text.data(), Text.data() + Text.size(), &Value, &Errors)) << Errors << Text;
    return Value;
}
}  // namespace qeltest
