#include "Presets/testsupport/ReadPresetDocuments.h"

#include "Console/testsupport/ConsoleFixture.h"
#include "Presets/ParameterPreset.h"
#include "Presets/PresetCollection.h"
#include "Storage/PresetStorage.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace XModel::testsupport {
namespace {

void readCollection(const std::string& text, std::uint8_t options)
{
    PresetStorageMemory storage;
    storage.write("Scene", "Stage", "Show", "{}");
    storage.write("Local", "", "2", R"({"parameters":[]})");
    const std::string expected = (options & 1) != 0 ? "v1" : "";
    PresetCollection collection(&storage, (options & 2) != 0);
    if (!collection.read(text, expected))
        return;
    const bool filled = collection.fillFromStorage();
    std::string written;
    collection.write(written);
    // A document written without metadata, complete without types, or with
    // a record left unfilled (its text null) is not one a reader accepts;
    // every other must read back.
    const bool readable = filled && collection.metadataMask() != 0 &&
                          (!collection.isComplete() || written.find(R"("types":[])") == std::string::npos);
    PresetCollection again(nullptr, (options & 2) != 0);
    if (!again.read(written, expected)) {
        REPLAY_REQUIRE(!readable);
        collection.writeToStorage();
        return;
    }
    std::string rewritten;
    again.write(rewritten);
    REPLAY_REQUIRE(rewritten == written);
    collection.writeToStorage();
    inputTaken();
}

// A JSON boolean read into a number parameter's entry stays a bool and is
// written as 0 or 1, which reads back as the parameter's own type; NaN
// reads back as NaN.
bool sameValue(const AnyValue& a, const AnyValue& b)
{
    if (a == b)
        return true;
    if (!a.isNumeric() || !b.isNumeric())
        return false;
    const double x = a.toDouble();
    const double y = b.toDouble();
    return x == y || (std::isnan(x) && std::isnan(y));
}

void readValues(const std::string& text)
{
    static ConsoleFixture* fixture = new ConsoleFixture();
    for (bool lenient : {false, true}) {
        ParameterPreset preset(&fixture->device, "p");
        preset.setText(text);
        if (!preset.load(lenient) || !preset.writeValuesJson())
            continue;
        ParameterPreset back(&fixture->device, "q");
        back.setText(preset.getText());
        if (!back.load(false) || back.entries().size() != preset.entries().size()) {
            brokenInvariant("preset values did not read back");
            continue;
        }
        for (std::size_t i = 0; i < back.entries().size(); ++i)
            REPLAY_REQUIRE(sameValue(back.entries()[i].value, preset.entries()[i].value));
        inputTaken();
    }
}

} // namespace

int readPresetDocuments(const std::uint8_t* data, std::size_t size, Replay* replay)
{
    const ReplayScope scope(replay);
    if (size == 0)
        return 0;
    if (size > kPresetDocumentCap)
        size = kPresetDocumentCap;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        readCollection(text, data[0]);
        readValues(text);
    } catch (...) {
        brokenInvariant("the preset readers let an exception out");
    }
    return 0;
}

} // namespace XModel::testsupport
