/*
 * Supplies a sample graph and round-trip checks that take arbitrary bytes. Each check first lets
 * the code under test refuse the input, which counts as a good outcome. Whatever is accepted must
 * then survive being written and read again, and a mismatch ends the process through broken().
 */
#include "CompilerSurface/testsupport/GraphJsonInputs.h"

#include "CompilerSurface/GraphJsonReader.h"
#include "CompilerSurface/GraphJsonWriter.h"
#include "CompilerSurface/BlockNames.h"
#include "CompilerSurface/PackageBlocks.h"
#include "Storage/MemDataBlockProvider.h"
#include "Variant/TypedText.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace XModel::testsupport {

namespace {

// Aborts instead of throwing, so no caller can take a broken round trip for a refused input. The
// text goes to stderr first, since nothing runs afterwards.
[[noreturn]] void broken(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
    std::abort();
}

} // namespace

ModelGraph sampleGraph()
{
    ModelGraph graph;
    // Holds a quote, a backslash, a slash, a tab, the control character 1 and a two-byte UTF-8
    // letter.
    graph.name = "de\"sign\\/\t\x01\xc3\xa9";
    graph.setProperty("rate", Variant(48000u));
    graph.setProperty("gain", Variant(-2.5));
    GraphNode& a = graph.addNode("/#MDL/Audio/ch-2");
    a.setNodeClass(GraphNode::Object);
    a.setProperty("#DSP", Variant(3));
    a.setProperty("#TYPE", Variant("velmor.test.Gain"));
    a.setProperty("on", Variant(true));
    a.addInputPort({"In", GraphNodePort::kAudio});
    a.addInputPort({"Ctl", GraphNodePort::kLogic | GraphNodePort::kResponse});
    a.addOutputPort({"Out", GraphNodePort::kAudio});
    // As plain text "ch-10" sorts before "ch-2", although it is added after it.
    GraphNode& b = graph.addNode("/#MDL/Audio/ch-10");
    b.setNodeClass(GraphNode::DeviceAbstraction);
    // The extreme port kinds: -1 has all flag bits set, and the 0 below has none.
    b.addInputPort({"In", -1});
    b.addOutputPort({"Out", 0});
    graph.addNode("/#MDL/Logic/\xe2\x82\xac");
    graph.connect({"/#MDL/Audio/ch-2", "Out"}, {"/#MDL/Audio/ch-10", "In"}).setProperty("\"w\"", Variant(5));
    // Leads back to the first node, so the graph contains a cycle.
    graph.connect({"/#MDL/Audio/ch-10", "Out"}, {"/#MDL/Audio/ch-2", "Ctl"});
    return graph;
}

int readGraphJsonInput(const std::uint8_t* data, std::size_t size)
{
    // Null data counts as empty input, whatever size says.
    const std::string_view text(reinterpret_cast<const char*>(data), data ? size : 0);
    ModelGraph graph;
    try {
        loadGraphDocument(text, nullptr, graph);
    } catch (const cereal::Exception&) {
        return 0;
    } catch (const std::invalid_argument&) {
        return 0;
    } catch (const std::out_of_range&) {
        return 0;
    }
    // The input itself is never compared, since it may differ in layout from what the writer
    // produces. The first written text is the reference.
    const std::string written = designGraphDocument(graph);
    ModelGraph again;
    try {
        // The writer wraps its graph in "graph", so that member is asked for by name. Here any
        // standard exception is a failure, because the text is the writer's own.
        loadGraphDocument(written, "graph", again);
    } catch (const std::exception& e) {
        broken("a written graph does not read back", std::string(e.what()) + "\n" + written);
    }
    const std::string rewritten = designGraphDocument(again);
    if (rewritten != written)
        broken("a graph read back writes another text", written + "\n----\n" + rewritten);
    return 0;
}

int readTypedTextInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), data ? std::min(size, kTypedTextCap) : 0);
    std::string written;
    try {
        written = typedText(variantFromTypedText(text));
    } catch (const std::invalid_argument&) {
        return 0;
    } catch (const std::out_of_range&) {
        return 0;
    }
    // Decoding the written text must work, so the exceptions that were a valid refusal above now
    // abort.
    std::string rewritten;
    try {
        rewritten = typedText(variantFromTypedText(written));
    } catch (const std::exception& e) {
        broken("a written typed text does not read back", std::string(e.what()) + "\n" + written);
    }
    if (rewritten != written)
        broken("a typed text read back writes another text", written + "\n----\n" + rewritten);
    return 0;
}

int readSampleRateInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), data ? std::min(size, kSampleRateBlockCap) : 0);
    auto store = std::make_shared<MemDataBlockProvider>();
    store->writeBlockFromString(dataBlockKeySampleRate(), text);
    std::uint32_t rate = 0;
    try {
        rate = readSampleRate(store);
    } catch (const std::invalid_argument&) {
        return 0;
    } catch (const std::out_of_range&) {
        return 0;
    }
    // Walks over what the parser skips before the number's own digits: blanks, a plus sign and
    // leading zeros. For "  +0048000 Hz" it stops at "48000 Hz". A minus sign needs no step, as
    // readSampleRate has already refused it.
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    if (at < text.size() && text[at] == '+')
        ++at;
    // Keeps the last zero of a run, so "000" still matches the "0" that a rate of zero prints.
    while (at + 1 < text.size() && text[at] == '0' && std::isdigit(static_cast<unsigned char>(text[at + 1])))
        ++at;
    const std::string digits = std::to_string(rate);
    // Compares only as many characters as the rate has digits, so text after the number does not
    // matter.
    if (text.compare(at, digits.size(), digits) != 0)
        broken("a sample rate is not the number its block starts with", text + "\n----\n" + digits);
    writeSampleRate(store, rate);
    if (readSampleRate(store) != rate)
        broken("a sample rate written reads back as another", digits);
    return 0;
}

} // namespace XModel::testsupport
