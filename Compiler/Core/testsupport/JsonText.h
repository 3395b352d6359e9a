#pragma once

#include <json/json.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace XModel::testsupport {

// The JSON document of a text; a text that is none fails the test.
inline Json::Value parsedJson(const std::string& text)
{
    Json::Value root;
    std::istringstream in(text);
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, &errors)) << errors;
    return root;
}

} // namespace XModel::testsupport
