// Outside input never raises out of the store: every operation on every
// combination of odd descriptors, paths, formats and values returns.

#include "device/JsonModel.h"
#include "messages/ObjectParamContainer.h"
#include "messages/ScopedLogCapture.h"
#include "protocol/device/testsupport/RecordingSubscriptionService.h"

#include <gtest/gtest.h>

namespace Quintrel {
namespace {

// Drives one store per odd descriptor through single gets and sets, path checks, listings and
// insertions, then through the container get and set, and expects that no call throws. Statuses
// and values are not compared, so an error return passes. One store serves all paths, formats and
// values of its descriptor, so later calls meet whatever state the earlier sets and insertions
// left.
const char* kOddDescriptors[] = {
    R"({"P": {".kind": "param", ".type": ["integer"], ".value": {"a": 1}, ".min": "x", ".max": [1]}})",
    R"({"P": {".kind": {"k": 1}, ".type": "enum", ".enums": [[1], {"a": 2}, 3], ".min": "one", ".value": [0]}})",
    R"({"P": {".type": "float", ".value": "nan", ".min": 1e308, ".max": -1e308, ".flags": {"lock": true}}})",
    R"({"P": {".type": "block", ".min": -1, ".max": 1e300, ".value": 5, ".access": ["rw"], ".dynamic": "yes"}})",
    R"({"P": {".type": "integer", ".value": 1e300, ".flags": [["x"], null, 5, "lock"], ".dynamic": true,
              ".enums": "x", ".static": 3}})",
    R"({"P": {".kind": "array", ".size": -5, ".prototype": 7, ".static": true}})",
    R"({"P": [1, 2, {"a": 3}], "Q": "text", "R": 5, "S": null, "T": true})",
    R"({"P": {".type": "boolean", ".value": [], ".default": {}}})",
    R"([1, 2, 3])",
    R"("just a text")",
};

// Forms that IsPlainPath accepts, such as "/P/a", stand beside forms it rejects, such as "//P",
// "C:/P" and "/P/.min/x", so the recursive listing starts both with and without the plain walk.
const char* kPaths[] = {"",      "/",          "P",         "/P/",        "/P/.value",   "/P/.enums",
                        "/P/.enums/1", "/P/.enums/x", "/P/.flags/0", "/P/.min",   "/P/.min/x", "/P/0",
                        "/P/a",  "//P",        "C:/P",      "/Q/x/y",     "/R/.x",       "/S/x",
                        "/T",    "/P/.prototype/x", "\\P\\.type"};

// The null entry reaches the store as a null pointer, a different case from the empty text further
// on.
const char* kFormats[] = {nullptr, "variant", "norm", "number", "string", "default", "string(", "(", "", "array"};

// 1e309 is beyond the range of a double, the twenty nines are beyond 64 bits, and the \xff\xfe
// bytes are not valid UTF-8.
const char* kValues[] = {"", "0", "-1", "1e309", "99999999999999999999", "0x10", "nan", "inf", "true",
                         "AAAA", "[1]", "{}", "\xff\xfe", "a\nb"};

TEST(JsonModelHostile, NoOperationRaises)
{
    ScopedLogCapture log(7); // every log line is built too
    for (const char* descriptor : kOddDescriptors) {
        JsonModel m{std::string(descriptor)};
        RecordingSubscriptionService handler;
        m.SetStorageEventHandler(&handler);
        for (const char* path : kPaths) {
            for (const char* format : kFormats) {
                Json::Value v;
                std::string text;
                EXPECT_NO_THROW(m.GetValueForPath(path, format, v)) << descriptor << " " << path;
                EXPECT_NO_THROW(m.GetValueForPath(path, format, text)) << descriptor << " " << path;
                EXPECT_NO_THROW(m.VerifyPath(path, format)) << descriptor << " " << path;
                for (const char* value : kValues) {
                    EXPECT_NO_THROW(m.SetValueForPath(path, format, value, true)) << descriptor << " " << path;
                    EXPECT_NO_THROW(m.SetValueForPath(path, format, value, false)) << descriptor << " " << path;
                }
            }
            Json::Value attributes;
            EXPECT_NO_THROW(m.GetAttributesForPath(path, attributes));
            EXPECT_NO_THROW(m.GetDescriptorForPath(path, 0));
            EXPECT_NO_THROW(m.GetDescriptorForPath(path, 1));
            // The text breaks off inside an array, so the insertion is handed JSON that cannot be
            // parsed.
            EXPECT_NO_THROW(m.AddObjectToPath(path, "added", "[1, {"));
        }
        ObjectParamContainer get;
        ContainerFormatValue entry;
        // The name "/" makes the recursive get walk from the root, while "P" is a single name
        // below it.
        entry.AddContainer("/", Json::Value(), "variant", false, false);
        entry.AddContainer("P", Json::Value(Json::arrayValue), "norm", true, false);
        get.AddContainers("/", entry);
        // Copied before the get, because the get overwrites values and can replace an entry by
        // entries for its children. The set thus still sees the null and the empty list.
        ObjectParamContainer set = get;
        EXPECT_NO_THROW(m.GetObjectsParameters(get, true)) << descriptor;
        EXPECT_NO_THROW(m.SetObjectsParameters(set)) << descriptor;
        std::ostringstream out;
        EXPECT_NO_THROW(m.Stream(out));
    }
}

} // namespace
} // namespace Quintrel
