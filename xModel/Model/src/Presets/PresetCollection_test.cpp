#include "Presets/PresetCollection.h"

#include "Presets/IPresetCommands.h"
#include "Address/LocalObjectAddress.h"
#include "Storage/PresetStorage.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

namespace XModel {
namespace preset_collection_test {

using Key = PresetCollection::Key;
using Names = std::list<std::string>;

// Memory storage whose writes of one name fail.
class FailingStorage : public PresetStorageMemory {
public:
    // It starts out empty, so the named presets of the fixture can all be written; a test sets it
    // afterwards to make one write fail.
    std::string failName;
    bool write(const std::string& type, const std::string& group, const std::string& name,
               const std::string& text) override
    {
        if (name == failName)
            return false;
        return PresetStorageMemory::write(type, group, name, text);
    }
};

// Gives each test its own store with two scenes and a template in one group, and one preset each
// of "Local", "System" and "Speaker". Many expected texts below depend on exactly this content.
struct PresetCollectionTest : ::testing::Test {
    FailingStorage storage;

    PresetCollectionTest()
    {
        storage.write("Scene", "Stage", "Show", R"({"parameters":[]})");
        storage.write("Scene", "Stage", "Intro", "{}");
        storage.write("Scene", "Stage", ".template", "{}");
        // The only stored text with a path and a value, which lets the failed import test see
        // whether the old text came back.
        storage.write("Local", "", "2", R"({"parameters":[{"path":"/Level","value":1}]})");
        storage.write("System", "", "Current", "{}");
        storage.write("Speaker", "", "Horn", "{}");
    }

    // Runs a whole export: read the request, fill from storage, write the document. It uses EXPECT
    // because gtest's ASSERT macros return without a value and so cannot be used in a function
    // that returns a string.
    std::string exportOf(const std::string& request, const std::string& version = "v1", bool speakerLock = false)
    {
        PresetCollection collection(&storage, speakerLock);
        EXPECT_TRUE(collection.read(request, version)) << request;
        EXPECT_TRUE(collection.fillFromStorage()) << request;
        std::string out;
        collection.write(out);
        return out;
    }

    Names names(const std::string& type, const std::string& group)
    {
        Names out;
        storage.list(type, group, out, false);
        // Sorting makes the comparisons independent of the order in which the storage lists names;
        // ".template" comes before names that start with a digit or a letter.
        out.sort();
        return out;
    }
};

TEST(PresetChecksumTest, OfTheEmptyObject)
{
    // Pins the checksum format to a known value: a change to the length prefix, the byte order or
    // the Base64 step would show here. The 16 bytes of an MD5 give 24 characters including the
    // padding.
    EXPECT_EQ(PresetCollection::checksumOf("{}"), "J76dQDYvSWDvbx1HTQXf5g==");
    EXPECT_EQ(PresetCollection::checksumOf("{}").size(), 24u);
}

TEST_F(PresetCollectionTest, CompleteSceneRequestAnswersInKeyOrder)
{
    // "Intro" comes before "Show" because entries are sorted by key, not by the order of storing.
    // The stored ".template" is missing because only "name" is asked for.
    EXPECT_EQ(exportOf(R"({"collection":"complete","types":["Scene"],"metadata":["name"],"version":"v1"})"),
              R"({"collection":"complete","metadata":["name"],"presets":[)"
              R"({"group":"Stage","name":"Intro","type":"Scene"},{"group":"Stage","name":"Show","type":"Scene"}],)"
              R"("types":["Scene"],"version":"v1"})");
    const std::string all =
        exportOf(R"({"collection":"complete","types":["Scene"],"metadata":["all"],"version":"v1"})");
    // Calling rfind with position 0 tests for a prefix: the text has to begin with this string.
    EXPECT_EQ(all.rfind(R"({"collection":"complete","metadata":["all"],"presets":[{"checksum":")", 0), 0u) << all;
    // With "all" metadata the template is part of the export, and its stored "{}" appears as an
    // object rather than as a string.
    EXPECT_NE(all.find(R"("modified time":0,"name":".template","text":{},"type":"Scene")"), std::string::npos) << all;
}

TEST_F(PresetCollectionTest, AllTypesWithChecksums)
{
    // "Intro", "Horn" and "Current" are all stored as "{}", so they share this checksum.
    const std::string empty = "J76dQDYvSWDvbx1HTQXf5g==";
    const std::string local = PresetCollection::checksumOf(R"({"parameters":[{"path":"/Level","value":1}]})");
    const std::string show = PresetCollection::checksumOf(R"({"parameters":[]})");
    // The types follow in alphabetical order, with "Speaker" before "System". The requested
    // metadata adds up to 1 + 8 + 4 = 13, not 15, so the template stays out.
    EXPECT_EQ(
        exportOf(R"({"collection":"complete","metadata":["name","modified time","checksum"],"types":["all"],"version":"v1"})"),
        R"({"collection":"complete","metadata":["name","modified time","checksum"],"presets":[)"
        R"({"checksum":")" + local + R"(","modified time":0,"name":"2","type":"Local"},)"
        R"({"checksum":")" + empty + R"(","group":"Stage","modified time":0,"name":"Intro","type":"Scene"},)"
        R"({"checksum":")" + show + R"(","group":"Stage","modified time":0,"name":"Show","type":"Scene"},)"
        R"({"checksum":")" + empty + R"(","modified time":0,"name":"Horn","type":"Speaker"},)"
        R"({"checksum":")" + empty + R"(","modified time":0,"name":"Current","type":"System"}],)"
        R"("types":["all"],"version":"v1"})");
}

TEST_F(PresetCollectionTest, SpeakerLockLeavesSpeakerPresetsOut)
{
    PresetCollection collection(&storage, true);
    // The document asks for all types and even lists a "Speaker" preset. The read still succeeds,
    // since the lock drops such presets instead of refusing them.
    ASSERT_TRUE(collection.read(R"({"collection":"complete","types":["all"],"metadata":["name"],"version":"v1",)"
                                R"("presets":[{"name":"Horn","type":"Speaker"}]})",
                                "v1"));
    // 511 without the speaker bit: 511 - 128 = 383.
    EXPECT_EQ(collection.typeMask(), 383u);
    EXPECT_TRUE(collection.entries().empty());
    ASSERT_TRUE(collection.fillFromStorage());
    std::string out;
    collection.write(out);
    EXPECT_EQ(out.find("Horn"), std::string::npos) << out;
    // The reduced mask can no longer be written as "all", so the remaining types are named, in
    // write order.
    EXPECT_NE(out.find(R"("types":["Local","Scene","System"])"), std::string::npos) << out;
}

TEST_F(PresetCollectionTest, ReadRefusesBadDocuments)
{
    // Nearly every text breaks one rule while the rest of it is valid, so a failure here points to
    // a single check. "scene" shows that type words are case-sensitive, and "Device" that a preset
    // may only be of the four known types.
    const char* bad[] = {
        "not json",
        "[]",
        R"({"version":"v1"})",
        R"({"collection":"all","version":"v1"})",
        R"({"collection":"complete","version":"v1"})",
        R"({"collection":"complete","types":[],"version":"v1"})",
        R"({"collection":"complete","types":["scene"],"version":"v1"})",
        R"({"collection":"partial","metadata":[],"version":"v1"})",
        R"({"collection":"partial","metadata":["size"],"version":"v1"})",
        R"({"collection":"partial","presets":{},"version":"v1"})",
        R"({"collection":"partial","presets":[{}],"version":"v1"})",
        R"({"collection":"partial","presets":[{"name":"a","type":"Device"}],"version":"v1"})",
        R"({"collection":"partial","presets":[{"name":"a","type":"Scene"}],"version":"v1"})",
        R"({"collection":"partial","presets":[{"name":"a","type":"Local","text":[]}],"version":"v1"})",
        R"({"collection":"partial","presets":[{"name":"a","type":"Local","checksum":1}],"version":"v1"})",
        R"({"collection":"partial","presets":[{"name":"a","type":"Local"},{"name":"a","type":"Local"}],"version":"v1"})",
        // The version is expected: a document without one, or with another.
        R"({"collection":"partial"})",
        R"({"collection":"partial","version":"v2"})",
        // Parsed as given: escaped quotes are not quotes.
        R"({\"collection\":\"partial\",\"version\":\"v1\"})",
    };
    for (const char* text : bad) {
        // A new collection for each text, because read adds to the masks and entries and would
        // carry leftovers into the next case.
        PresetCollection collection(&storage, false);
        EXPECT_FALSE(collection.read(text, "v1")) << text;
    }
    PresetCollection collection(&storage, false);
    // An empty expected version switches the version check off. The output then has an empty
    // "version", not "other", because the collection keeps the expected version and not the
    // document's.
    EXPECT_TRUE(collection.read(R"({"collection":"partial","version":"other"})", ""));
    std::string out;
    collection.write(out);
    // A partial document has no "types", while "metadata" and "presets" are written even when they
    // are empty.
    EXPECT_EQ(out, R"({"collection":"partial","metadata":[],"presets":[],"version":""})");
}

// Unknown members of a preset are ignored, so a misspelt "tExt" leaves the
// record without text; what the library then writes must read back.
TEST_F(PresetCollectionTest, ADocumentWrittenFromOneWithoutTextReadsBack)
{
    // Both documents ask for text that their preset does not have, once through "all" and once by
    // name. Each has a single preset, so a null in the output could only come from that record.
    const std::string documents[] = {
        R"({"collection":"complete","types":["Local"],"metadata":["all"],)"
        R"("presets":[{"name":"zz","type":"Local","tExt":{"parameters":[]}}]})",
        R"({"collection":"partial","metadata":["name","text"],"presets":[{"name":"zz","type":"Local"}]})",
    };
    for (const std::string& document : documents) {
        PresetCollection first(&storage, false);
        ASSERT_TRUE(first.read(document, "")) << document;
        std::string written;
        first.write(written);
        // A null "text" would be refused by the next read, which accepts only an object there.
        EXPECT_EQ(written.find("null"), std::string::npos) << written;
        PresetCollection second(&storage, false);
        EXPECT_TRUE(second.read(written, "")) << written;
        std::string again;
        second.write(again);
        // The first write has already dropped the misspelt member, so a second round trip has to
        // give the same text again.
        EXPECT_EQ(again, written);
    }
}

TEST_F(PresetCollectionTest, PartialExportFailsForAMissingPresetWhenTextIsAsked)
{
    // No "Local" preset "x" is stored. Asking for names alone does not read storage, so the gap
    // goes unnoticed and the fill succeeds.
    PresetCollection names(&storage, false);
    ASSERT_TRUE(names.read(R"({"collection":"partial","metadata":["name"],"presets":[{"name":"x","type":"Local"}]})", ""));
    EXPECT_TRUE(names.fillFromStorage());
    PresetCollection texts(&storage, false);
    // Asking for text makes the fill read the preset, so the same gap now fails the export.
    ASSERT_TRUE(texts.read(R"({"collection":"partial","metadata":["text"],"presets":[{"name":"x","type":"Local"}]})", ""));
    EXPECT_FALSE(texts.fillFromStorage());
}

TEST_F(PresetCollectionTest, CompleteImportReplacesTheTypesOfItsMaskOnly)
{
    PresetCollection collection(&storage, false);
    // The mask holds only "Scene", so the "Local" preset "9" is read but not written, and the
    // stored "2" is not removed either.
    ASSERT_TRUE(collection.read(R"({"collection":"complete","types":["Scene"],"presets":[)"
                                R"({"name":"New","type":"Scene","group":"Hall","text":{"parameters":[]}},)"
                                R"({"name":"9","type":"Local","text":{}}]})",
                                ""));
    ASSERT_TRUE(collection.writeToStorage());
    Names groups;
    storage.list("Scene", "", groups, true);
    // "Stage" received no preset from the import, so its presets, the template among them, and
    // then its folder are gone.
    EXPECT_EQ(groups, (Names{"Hall"}));
    EXPECT_EQ(names("Scene", "Hall"), (Names{"New"}));
    EXPECT_EQ(names("Local", ""), (Names{"2"}));
    std::string text;
    ASSERT_TRUE(storage.read("Scene", "Hall", "New", text));
    // The text is stored in compact form as it is written back from the parsed object.
    EXPECT_EQ(text, R"({"parameters":[]})");
}

TEST_F(PresetCollectionTest, FailedImportChangesNothing)
{
    // In the last case "2" sorts before "Bad", so it is overwritten first and then has to be
    // restored when "Bad" fails. "Scene" is in the mask without any preset, so a removal that ran
    // too early would empty "Stage".
    const char* imports[] = {
        // A "Scene" preset without group, a preset without text, a name
        // storage refuses: refused before anything changes.
        R"({"collection":"complete","types":["Scene"],"presets":[{"name":"A","type":"Scene","group":"","text":{}}]})",
        R"({"collection":"complete","types":["Scene"],"presets":[{"name":"A","type":"Scene","group":"G"}]})",
        R"({"collection":"partial","presets":[{"name":"..","type":"Local","text":{}}]})",
        // A write that fails part way: the earlier write is undone and
        // nothing is removed.
        (R"({"collection":"complete","types":["Scene","Local"],"presets":[{"name":"2","type":"Local","text":{"a":1}},)"
         R"({"name":"Bad","type":"Local","text":{}}]})"),
    };
    // Set only now, after the fixture has filled the store; the earlier cases fail in the checks
    // and never reach a write.
    storage.failName = "Bad";
    for (const char* text : imports) {
        PresetCollection collection(&storage, false);
        // Reading has to succeed, which shows that these faults are caught by writeToStorage: read
        // accepts an empty group, a missing text and a name such as "..".
        ASSERT_TRUE(collection.read(text, "")) << text;
        EXPECT_FALSE(collection.writeToStorage()) << text;
        EXPECT_EQ(names("Scene", "Stage"), (Names{".template", "Intro", "Show"})) << text;
        EXPECT_EQ(names("Local", ""), (Names{"2"})) << text;
        std::string local;
        storage.read("Local", "", "2", local);
        // Comparing the text as well as the names matters, since an overwritten "2" that was not
        // restored would still be listed.
        EXPECT_EQ(local, R"({"parameters":[{"path":"/Level","value":1}]})") << text;
    }
}

TEST_F(PresetCollectionTest, PartialImportWritesOnlyTheListedPresets)
{
    PresetCollection collection(&storage, false);
    // A partial import has no types to replace, so it adds "3" and leaves "2" and all scenes in
    // place.
    ASSERT_TRUE(collection.read(R"({"collection":"partial","presets":[{"name":"3","type":"Local","text":{}}]})", ""));
    ASSERT_TRUE(collection.writeToStorage());
    EXPECT_EQ(names("Local", ""), (Names{"2", "3"}));
    EXPECT_EQ(names("Scene", "Stage"), (Names{".template", "Intro", "Show"}));
}

// Answers every send with a fixed document and records what it was sent.
class RecordingCommands : public IPresetCommands {
public:
    // Holds the last request from either direction, so a test has to check it before the next
    // exchange.
    std::string sent;
    std::string answer;
    // The single-preset commands only complete the interface; exchange uses just sendPresets and
    // receivePresets.
    bool recallPreset(const std::string&, const std::string&, const std::string&, const GlobalAddress&) override
    {
        return false;
    }
    bool storePreset(const std::string&, const std::string&, const std::string&, std::string&,
                     const GlobalAddress&) override
    {
        return false;
    }
    bool addPreset(const std::string&, const std::string&, const std::string&, std::string&,
                   const GlobalAddress&) override
    {
        return false;
    }
    bool deletePreset(const std::string&, const std::string&, const std::string&, std::string&,
                      const GlobalAddress&) override
    {
        return false;
    }
    bool renamePreset(const std::string&, const std::string&, const std::string&, const std::string&, std::string&,
                      const GlobalAddress&) override
    {
        return false;
    }
    bool sendPresets(const std::string& request, std::string&, std::string& out, const GlobalAddress&) override
    {
        sent = request;
        out = answer;
        return true;
    }
    // Takes presets over and gives nothing back: the version and the answer stay as they were.
    bool receivePresets(const std::string& request, std::string&, std::string&, const GlobalAddress&) override
    {
        sent = request;
        return true;
    }
};

TEST(PresetRequestTest, RequestKindsAndMasks)
{
    EXPECT_EQ(PresetCollection::typeMaskOf("All"), 511u);
    // The word for all types is "All" here; the lower-case form belongs to documents and gives no
    // bits.
    EXPECT_EQ(PresetCollection::typeMaskOf("all"), 0u);
    EXPECT_EQ(PresetCollection::typeMaskOf("Speaker"), 128u);

    PresetCollection::Holder holder;
    std::string out;
    // Mask 24 lists "Scene" before "Local", the fill order. Kind 1 needs no collection, so the
    // empty holder is accepted, and without presets the member is left out.
    ASSERT_TRUE(PresetCollection::buildRequest(holder, out, 1, 8 | 16, {}));
    EXPECT_EQ(out, R"({"collection":"complete","metadata":["name","modified time"],"types":["Scene","Local"]})");
    // The group "x" of the "Local" key is not sent, since only scenes have groups. The types come
    // from the mask alone and need not cover the selection.
    ASSERT_TRUE(PresetCollection::buildRequest(holder, out, 6, 8, {{"Scene", "Stage", "Show"}, {"Local", "x", "2"}}));
    EXPECT_EQ(out, R"({"collection":"partial","metadata":["all"],"presets":[)"
                   R"({"group":"Stage","name":"Show","type":"Scene"},{"name":"2","type":"Local"}],"types":["Scene"]})");
    // The marker text shows that a refused request leaves the output alone. Kind 3 fails because
    // the holder is still empty, kind 7 because it is out of range.
    out = "untouched";
    EXPECT_FALSE(PresetCollection::buildRequest(holder, out, 3, 8, {}));
    EXPECT_FALSE(PresetCollection::buildRequest(holder, out, 7, 8, {}));
    EXPECT_EQ(out, "untouched");

    RecordingCommands commands;
    // The answer has no "version" and no "metadata"; both are accepted, since an exchange expects
    // no particular version and metadata is optional.
    commands.answer = R"({"collection":"complete","types":["Scene"],"presets":[{"name":"A","type":"Scene","group":"G"}]})";
    std::string version;
    // Kind 4 fetches presets, so the answer fills the holder that was empty until now. The checks
    // that follow build on its content.
    ASSERT_TRUE(PresetCollection::exchange(holder, &commands, 4, 8, version, {}, InternalAddress()));
    EXPECT_EQ(commands.sent, R"({"collection":"complete","metadata":["all"],"types":["Scene"]})");
    const PresetCollection::Entries* entries = nullptr;
    ASSERT_TRUE(PresetCollection::entriesOf(holder, entries));
    ASSERT_EQ(entries->size(), 1u);
    // Comparing the whole key also checks that the group was taken from the answer.
    EXPECT_EQ(entries->begin()->first, (Key{"Scene", "G", "A"}));
    // Kind 3 sends the fetched collection back, which works only because the exchange before it
    // filled the holder.
    ASSERT_TRUE(PresetCollection::exchange(holder, &commands, 3, 8, version, {}, InternalAddress()));
    EXPECT_EQ(commands.sent, R"({"collection":"complete","metadata":["name","text"],)"
                             R"("presets":[{"group":"G","name":"A","type":"Scene"}],"types":["Scene"]})")
        << "a preset that came without text is sent without one";
    // Without commands the exchange fails before it builds a request, although the holder is
    // filled and the kind is valid.
    EXPECT_FALSE(PresetCollection::exchange(holder, nullptr, 4, 8, version, {}, InternalAddress()));
}

} // namespace preset_collection_test
} // namespace XModel
