#pragma once

#include "device/JsonModel.h"
#include "messages/ScopedLogCapture.h"
#include "services/testsupport/FakeServiceEngine.h"
#include "testsupport/BuildPath.h"

#include <json/json.h>

#include <fstream>
#include <memory>
#include <string>

namespace Quintrel::testing {

// The store of the services' tests: a small device read from testdata.
inline std::unique_ptr<JsonModel> LoadTestStore()
{
    std::ifstream in(std::string(QNTL_TEST_DATA_DIR) + "/store.json");
    // Quiet: the store logs every unknown flag name of a plain list.
    ScopedLogCapture quiet(0);
    return std::make_unique<JsonModel>(in);
}

// Parses a JSON text; null when it does not parse.
inline Json::Value ParseJson(const std::string& text)
{
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    return root;
}

// The body of a line after its word: "@get {...}\n" gives {...}.
inline std::string BodyText(const std::string& line)
{
    std::string rest = line;
    if (!rest.empty() && rest[0] == '[') {
        const auto space = rest.find("] ");
        rest = space == std::string::npos ? rest : rest.substr(space + 2);
    }
    const auto blank = rest.find(' ');
    if (blank == std::string::npos)
        return {};
    rest = rest.substr(blank + 1);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r'))
        rest.pop_back();
    return rest;
}

} // namespace Quintrel::testing
