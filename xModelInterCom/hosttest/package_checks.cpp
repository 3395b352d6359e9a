// Checkers over a deployment package: what a target would run must be
// sound whatever the compiler's own tests say. Each reads the package's
// blocks (an SQLite file) as documents and prints one line per finding.

#include "package_checks.h"

#include "Compiler/Ryn/RynDspFramework.h"
#include "Compiler/ZorvaPlatform/ZorvaCostModel.h"
#include "Compiler/ZorvaPlatform/ZorvaDspFramework.h"
#include "Variant/TypedText.h"

#include <json/json.h>
#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One instance is handed by reference through the reading and checking below, so its count, which
// checkCompilePackage returns, covers unreadable blocks as well as failed checks.
struct Findings {
    int count = 0;
    void add(const std::string& text)
    {
        std::fprintf(stderr, "package check: %s\n", text.c_str());
        ++count;
    }
};

// Loads the Blocks table into memory, keyed by block name, so the database is closed again before
// a check runs. If two rows share a name, the later one replaces the earlier.
std::map<std::string, std::string> readBlocks(const char* path, Findings& findings)
{
    std::map<std::string, std::string> blocks;
    sqlite3* db = nullptr;
    // Read-only mode keeps SQLite from creating an empty database when the path does not exist; a
    // missing file becomes a finding instead.
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        findings.add(std::string("cannot open ") + path);
        // SQLite can hand back a handle even when opening fails, so it is closed on this path too;
        // closing a null handle does nothing.
        sqlite3_close(db);
        return blocks;
    }
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT Name, Data FROM Blocks", -1, &rows, nullptr) == SQLITE_OK) {
        while (sqlite3_step(rows) == SQLITE_ROW) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(rows, 0));
            const auto* data = static_cast<const char*>(sqlite3_column_blob(rows, 1));
            // The size is asked for after the blob pointer, so it measures the same form of the
            // value. The data is copied by length and not as a C string, because a block may
            // contain zero bytes.
            const int size = sqlite3_column_bytes(rows, 1);
            // SQLite returns a null pointer for a NULL or zero-length value, which becomes an
            // empty string here. The copy is needed because the column pointers become invalid at
            // the next step.
            blocks[name] = data == nullptr ? std::string() : std::string(data, static_cast<std::size_t>(size));
        }
    }
    // The statement has to be finalized before the close, since sqlite3_close refuses a connection
    // that still has one. Finalizing a null statement is a no-op.
    sqlite3_finalize(rows);
    sqlite3_close(db);
    return blocks;
}

// A missing or malformed block adds one finding and yields a null value. JsonCpp reads members of
// a null value as null and iterates it as empty, so the checks that follow still run, on empty
// lists, and may add findings of their own.
Json::Value parse(const std::map<std::string, std::string>& blocks, const std::string& name, Findings& findings)
{
    const auto it = blocks.find(name);
    if (it == blocks.end()) {
        findings.add("no block " + name);
        return {};
    }
    Json::Value root;
    std::string errors;
    std::istringstream in(it->second);
    if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &root, &errors)) {
        findings.add(name + " is no JSON document: " + errors);
        return {};
    }
    return root;
}

// The document's saved value, or its root when it is the platform file.
const Json::Value& saved(const Json::Value& document) { return document["value0"]; }

std::string endText(const Json::Value& end) { return end["node"].asString() + ":" + end["port"].asString(); }

// Strips the type prefix of a typed property text. Only the first colon separates, so
// "string:D1:3" gives "D1:3"; a text without a colon is returned whole and an absent key gives an
// empty string.
std::string propertyText(const Json::Value& properties, const std::string& key)
{
    const std::string typed = properties.get(key, "").asString();
    const auto colon = typed.find(':');
    return colon == std::string::npos ? typed : typed.substr(colon + 1);
}

// The DSP of a processing object: the head of its "#PROP/address".
std::string dspOf(const Json::Value& node)
{
    // With the type prefix already gone, "D1:3" yields "D1". An address without a colon is taken
    // whole, and a node without one yields an empty name.
    const std::string address = propertyText(node["properties"], "#PROP/address");
    return address.substr(0, address.find(':'));
}

// The output graph in a form the checks can search: nodes by name, arcs in document order.
// checkDelays keeps pointers into arcs, so that vector must not change while it runs.
struct Design {
    std::map<std::string, Json::Value> nodes;
    std::vector<Json::Value> arcs;
};

Design designOf(const Json::Value& graph)
{
    Design d;
    for (const Json::Value& node : graph["nodes"])
        d.nodes[node["name"].asString()] = node;
    for (const Json::Value& arc : graph["arcs"])
        d.arcs.push_back(arc);
    return d;
}

// A name the graph does not hold gives an empty type, which matches none of the types the callers
// compare with.
std::string typeOf(const Design& d, const std::string& node)
{
    const auto it = d.nodes.find(node);
    return it == d.nodes.end() ? std::string() : propertyText(it->second["properties"], "#TYPE");
}

// A missing mark counts as "0", an ordinary arc; any other text makes it a feedback arc.
bool isFeedback(const Json::Value& arc) { return arc["properties"].get("#FEEDBACK", "0").asString() != "0"; }

// Buffer liveness: along each DSP's run order (its object list), the
// buffer an arc names holds the producer's value from its write until the
// consumer reads it. Device inputs are written by the input object first,
// device outputs read by the output object last; a feedback arc is read
// one block later, so the buffer must outlive the end of the block.
void checkLiveness(const Json::Value& srt, const Design& design, Findings& findings)
{
    constexpr int kElsewhere = -2;
    for (const Json::Value& dsp : srt["DSPs"]) {
        const std::string name = dsp["ConfigName"].asString();
        const Json::Value& objects = dsp["Objects"];
        const int count = static_cast<int>(objects.size());
        // A DSP without input and output objects takes its device inputs
        // before its first object and gives its outputs after its last.
        std::map<std::string, int> position;
        // These defaults lie just outside the object indices 0 to count - 1, so a device input
        // still sorts before the first object and a device output after the last when the DSP has
        // no I/O object.
        int input = -1, output = count;
        for (int i = 0; i < count; ++i) {
            const std::string instance = objects[i]["InstanceName"].asString();
            position[instance] = i;
            if (instance == "#" + name + "RynInput")
                input = i;
            if (instance == "#" + name + "RynOutput")
                output = i;
        }
        // An index outside the object list stands for device I/O without an object. There is no
        // buffer list to compare then, so it counts as naming any buffer; reads does the same.
        const auto writes = [&](int i, int buffer) {
            if (i < 0 || i >= count)
                return true;
            for (const Json::Value& b : objects[i]["OutputBuffers"])
                if (b.asInt() == buffer)
                    return true;
            return false;
        };
        const auto reads = [&](int i, int buffer) {
            if (i < 0 || i >= count)
                return true;
            for (const Json::Value& b : objects[i]["InputBuffers"])
                if (b.asInt() == buffer)
                    return true;
            return false;
        };
        // Where an arc end runs on this DSP: its object, or the I/O object
        // standing for a device input or output; -1 when not here.
        const auto at = [&](const std::string& node, const Json::Value& other) {
            // A node that is itself an object of this DSP is placed by its index in the run order.
            if (const auto it = position.find(node); it != position.end())
                return it->second;
            // Sources and sinks that are not objects belong to this DSP only if the arc's other
            // end is one of its objects. An arc with neither end among them is skipped for this
            // DSP.
            const std::string type = typeOf(design, node);
            const auto there = position.find(other["node"].asString());
            if (there == position.end())
                return kElsewhere;
            return type == "Source" ? input : type == "Sink" ? output : kElsewhere;
        };
        for (const Json::Value& arc : design.arcs) {
            const int writer = at(arc["source"]["node"].asString(), arc["target"]);
            const int reader = at(arc["target"]["node"].asString(), arc["source"]);
            if (writer == kElsewhere || reader == kElsewhere)
                continue;
            // An arc without a buffer number gets -1. Text that is not a number makes stoi throw,
            // which ends the checks in checkCompilePackage with one more finding.
            const int buffer = std::stoi(arc["properties"].get("#BUFFER_ID", "-1").asString());
            const std::string what = name + " arc " + endText(arc["source"]) + " -> " + endText(arc["target"]) +
                                     " (buffer " + std::to_string(buffer) + ")";
            // The graph and the object lists must agree first: without a named write and read, the
            // order test and the overwrite scan below would say nothing about this buffer.
            if (!writes(writer, buffer) || !reads(reader, buffer)) {
                findings.add(what + ": the objects do not name the buffer");
                continue;
            }
            const bool later = isFeedback(arc);
            // Equal positions fail too, since within one block an object cannot read what it has
            // yet to write. Only a feedback arc may run backwards or return to the same object.
            if (!later && writer >= reader) {
                findings.add(what + ": read at " + std::to_string(reader) + " before its write at " +
                             std::to_string(writer));
                continue;
            }
            // The objects that run between the write and the read; a
            // feedback read comes round through the end of the block.
            for (int i = writer + 1; i != reader; ++i) {
                // With five objects, a feedback arc written at 3 and read at 1 makes i go 4, 5,
                // then -1 and 0, and stop at 1, so objects 4 and 0 are tested. The reader itself
                // is never tested, so it may reuse its input buffer for its output.
                if (i >= count) {
                    if (!later)
                        break;
                    // The loop's own increment turns this into 0, the first object of the next
                    // block.
                    i = -1;
                    continue;
                }
                if (i >= 0 && writes(i, buffer))
                    findings.add(what + ": overwritten by " + objects[i]["InstanceName"].asString() +
                                 " before the read");
            }
        }
    }
}

// Equal delay: after compensation every input of a node, a device output
// among them, carries the same number of samples since the device inputs.
// Compensating delays add their samples; a link between DSPs adds a hop.
void checkDelays(const Design& design, int samplesPerHop, int latency, Findings& findings)
{
    // Feedback arcs are left out because their samples belong to an earlier block; with them,
    // every legitimate loop would be reported as one without feedback. The pointers refer to arcs
    // of design, which outlives them.
    std::map<std::string, std::vector<const Json::Value*>> inputs;
    for (const Json::Value& arc : design.arcs)
        if (!isFeedback(arc))
            inputs[arc["target"]["node"].asString()].push_back(&arc);
    // departure holds the finished result of each node, so a node shared by several paths is
    // computed, and its unequal inputs reported, only once. visiting holds the nodes on the
    // current path; meeting one again means a loop.
    std::map<std::string, long long> departure;
    std::set<std::string> visiting;
    // Depth-first over the acyclic part; -1 for a node already found at fault.
    std::function<long long(const std::string&)> leave = [&](const std::string& node) -> long long {
        if (const auto it = departure.find(node); it != departure.end())
            return it->second;
        if (!visiting.insert(node).second) {
            findings.add("a loop without a feedback arc through " + node);
            return -1;
        }
        // A name that is no node of the graph gets null properties and thus an empty type, so it
        // adds no delay of its own.
        const auto found = design.nodes.find(node);
        const Json::Value properties = found == design.nodes.end() ? Json::Value() : found->second["properties"];
        const std::string type = propertyText(properties, "#TYPE");
        // Each distinct arrival with the first input it came through.
        std::map<long long, std::string> arrivals;
        // The recursive call can insert new keys into inputs while this vector is being walked.
        // That is sound because a std::map does not move its existing elements on insertion.
        for (const Json::Value* arc : inputs[node]) {
            const long long a = leave((*arc)["source"]["node"].asString());
            if (a >= 0)
                arrivals.emplace(a, endText((*arc)["source"]) + " -> " + endText((*arc)["target"]));
        }
        // The map is keyed by sample count, so two inputs that arrive at 208 share one entry,
        // while arrivals at 0 and 208 give two and are reported.
        if (arrivals.size() > 1) {
            std::string text = "unequal delay into " + node + ":";
            for (const auto& [samples, through] : arrivals)
                text += " " + std::to_string(samples) + " samples through " + through + ";";
            findings.add(text);
        }
        // The latest arrival is carried on after a mismatch, so later nodes are measured against
        // the slowest path. A node without usable inputs starts at 0.
        const long long arrival = arrivals.empty() ? 0 : arrivals.rbegin()->first;
        long long out = arrival;
        if (type == "DelayCompDA")
            out += std::stoll(propertyText(properties, "#PROP/samples").empty() ? "0"
                                                                             : propertyText(properties, "#PROP/samples"));
        // A source whose path starts with "#GRAPH" is the receiving end of a link between DSPs.
        // The text after those six characters names the node that feeds it, so the walk continues
        // there and adds one hop. With a hop of 208 samples, a node left at 64 arrives here at
        // 272.
        if (type == "Source") {
            const std::string path = propertyText(properties, "#PROP/path");
            if (path.rfind("#GRAPH", 0) == 0)
                out = leave(path.substr(6)) + samplesPerHop;
        }
        // The node leaves the current path before its result is stored; otherwise a second path
        // reaching it through a different node could be confused with a loop.
        visiting.erase(node);
        departure[node] = out;
        return out;
    };
    // Starting from each node, not only from the outputs, also covers parts of the graph that lead
    // to no device output. Sinks with a "#GRAPH" path are links and have no latency of their own
    // to meet.
    for (const auto& [name, node] : design.nodes) {
        const long long at = leave(name);
        const std::string path = propertyText(node["properties"], "#PROP/path");
        if (typeOf(design, name) == "Sink" && path.rfind("#GRAPH", 0) != 0 && at != latency)
            findings.add("device output " + name + " is reached after " + std::to_string(at) +
                         " samples, the package's latency is " + std::to_string(latency));
    }
}

// The DSP's objects as the compiler priced them.
XModel::DspObjectConfig objectOf(const Json::Value& object)
{
    // Rebuilds the configuration that objectCost takes. Buffer numbers keep their order, and each
    // property text is turned back into a typed variant.
    XModel::DspObjectConfig config;
    config.InstanceName = object["InstanceName"].asString();
    config.TypeId = object["TypeId"].asString();
    for (const Json::Value& b : object["InputBuffers"])
        config.InputBuffers.push_back(b.asInt());
    for (const Json::Value& b : object["OutputBuffers"])
        config.OutputBuffers.push_back(b.asInt());
    for (const std::string& key : object["Properties"].getMemberNames())
        config.Properties[key] = XModel::variantFromTypedText(object["Properties"][key].asString());
    return config;
}

// Every object's type is one the platform prices, and what each ordinary
// DSP's objects, buffers and framework take, priced again here, fits its
// capacity; echo-canceller channels and VoIP endpoints fit theirs.
void checkCosts(const Json::Value& srt, const Json::Value& platform, const Json::Value& kinds, const Design& design,
                Findings& findings)
{
    // The table's numeric identifiers are kept as text because the type identifiers in the package
    // are compared as strings.
    std::set<std::string> priced;
    for (const auto& [id, function] : zorva::objectCostTable)
        priced.insert(std::to_string(id));
    std::map<std::string, Json::Value> capacity;
    for (const Json::Value& device : platform["Platform"]["Devices"])
        capacity[device["Instance Name"].asString()] = device["Properties"];
    // Kinds come from the package's "/deviceTypes" and not from the platform file, so a DSP
    // reserved for echo cancelling or VoIP is seen as such here.
    std::map<std::string, std::string> kindOf;
    for (const Json::Value& entry : saved(kinds))
        kindOf[entry["key"].asString()] = entry["value"].asString();
    // An unknown device or an absent resource counts as a capacity of 0, so any need above zero is
    // then reported.
    const auto amount = [&](const std::string& dsp, const std::string& resource) {
        const std::string text = propertyText(capacity[dsp], resource);
        return text.empty() ? 0.0 : std::stod(text);
    };

    zorva::ZorvaDspFramework framework;
    for (const Json::Value& dsp : srt["DSPs"]) {
        const std::string name = dsp["ConfigName"].asString();
        const XModel::DspSettings settings{dsp["SampleRate"].asInt(), dsp["BlockSize"].asInt()};
        XModel::DspCostRecord total;
        int buffers = 0;
        for (const Json::Value& object : dsp["Objects"]) {
            const std::string type = object["TypeId"].asString();
            if (priced.count(type) == 0) {
                findings.add(name + ": object " + object["InstanceName"].asString() + " has type " + type +
                             ", which the cost table lacks");
                continue;
            }
            // Buffers are numbered from 0, so the highest number plus one is what must be
            // reserved, gaps included: numbers 0, 2 and 5 make 6 buffers.
            for (const char* side : {"InputBuffers", "OutputBuffers"})
                for (const Json::Value& b : object[side])
                    buffers = std::max(buffers, b.asInt() + 1);
            total += framework.objectCost(settings, objectOf(object));
        }
        // The type test above applies to each DSP, but the capacity test only to those of kind
        // "dsp". The lookup gives an unlisted name an empty kind, which skips it as well.
        if (kindOf[name] != "dsp")
            continue;
        // Wiring takes one block of samples per buffer: 6 buffers of 64 samples make 384. Both
        // factors are widened first so that the product is not computed in int.
        total.wiringMemory = static_cast<std::uint64_t>(buffers) * static_cast<std::uint64_t>(settings.blockSize);
        // A DSP with no objects, or with none but those of type "1001", is not charged for the
        // framework.
        bool holdsObjects = false;
        for (const Json::Value& object : dsp["Objects"])
            holdsObjects = holdsObjects || object["TypeId"].asString() != "1001";
        if (holdsObjects)
            total += framework.ryn().frameworkCost(settings);
        // The requirements come as two resource sets, which are added because the capacity has to
        // hold both together. A resource missing from the sum counts as 0.
        const XModel::RequirementsPair need = XModel::requirementsOf(total);
        const XModel::ResourceSet used = need.first + need.second;
        for (const char* resource : {"Cycles Per Second", "Internal Ram", "External Ram"}) {
            const auto it = used.amounts.find(resource);
            const double u = it == used.amounts.end() ? 0.0 : it->second;
            if (u > amount(name, resource))
                findings.add(name + " needs " + std::to_string(u) + " " + resource + " of " +
                             std::to_string(amount(name, resource)));
        }
    }
    // These totals come from the design's nodes, grouped by the DSP in their address, and not from
    // the objects priced above. Channels are summed from a property, while each VoIP node counts
    // as one endpoint.
    std::map<std::string, double> channels, endpoints;
    for (const auto& [node, value] : design.nodes) {
        const std::string type = typeOf(design, node);
        if (type == "KelZorvaAecDA")
            channels[dspOf(value)] += std::stod(propertyText(value["properties"], "#PROP/channels"));
        if (type == "KelZorvaVoipDA")
            endpoints[dspOf(value)] += 1;
    }
    // Two canceller nodes with 8 and 12 channels on one DSP make 20, which is reported against a
    // capacity of 16. A total that fits is still reported when the DSP is not of kind "aec"; the
    // endpoints below are held to "voip" likewise.
    for (const auto& [dsp, n] : channels)
        if (n > amount(dsp, "AEC Instances") || kindOf[dsp] != "aec")
            findings.add(dsp + " (" + kindOf[dsp] + ") holds " + std::to_string(n) + " echo-canceller channels of " +
                         std::to_string(amount(dsp, "AEC Instances")));
    for (const auto& [dsp, n] : endpoints)
        if (n > amount(dsp, "Voip Instances") || kindOf[dsp] != "voip")
            findings.add(dsp + " (" + kindOf[dsp] + ") holds " + std::to_string(n) + " VoIP endpoints of " +
                         std::to_string(amount(dsp, "Voip Instances")));
}

// "/deviceIdMap": one identifier per DSP, none twice; "/deviceTypes": the
// platform's devices in byte order of their names, each a kind the
// platform gave it or a DSP's reservation.
void checkDevices(const Json::Value& ids, const Json::Value& kinds, const Json::Value& platform, Findings& findings)
{
    // Maps each platform device to the type the platform file gives it; both lists below are
    // compared with this map.
    std::map<std::string, std::string> declared;
    for (const Json::Value& device : platform["Platform"]["Devices"])
        declared[device["Instance Name"].asString()] = device["Type"].asString();
    std::map<unsigned, std::string> holder;
    for (const Json::Value& entry : saved(ids)) {
        const std::string name = entry["key"].asString();
        const unsigned id = entry["value"].asUInt();
        // The holder is replaced after each entry, so a third use of an identifier is reported
        // against the second.
        if (const auto it = holder.find(id); it != holder.end())
            findings.add("device id " + std::to_string(id) + " is given to " + it->second + " and " + name);
        holder[id] = name;
        if (declared.count(name) == 0)
            findings.add("device id for " + name + ", which the platform lacks");
    }
    std::string previous;
    std::size_t listed = 0;
    for (const Json::Value& entry : saved(kinds)) {
        const std::string name = entry["key"].asString();
        const std::string kind = entry["value"].asString();
        // The comparison is strict, so a repeated name fails like a misplaced one. Byte order puts
        // "D10" before "D2". The first entry has no predecessor and is exempt.
        if (listed++ != 0 && !(previous < name))
            findings.add("\"/deviceTypes\" lists " + name + " after " + previous);
        previous = name;
        const auto it = declared.find(name);
        // A device keeps its declared type, except that one declared "dsp" may also appear as
        // "aec" or "voip". A name the platform lacks never fits.
        const bool fits = it != declared.end() &&
                          (kind == it->second || (it->second == "dsp" && (kind == "aec" || kind == "voip")));
        if (!fits)
            findings.add("\"/deviceTypes\" gives " + name + " the kind " + kind);
    }
    // Together with the two tests above this proves the list complete: names that strictly ascend,
    // are all declared and equal the declared ones in number must be exactly the platform's
    // devices.
    if (listed != declared.size())
        findings.add("\"/deviceTypes\" lists " + std::to_string(listed) + " devices of " +
                     std::to_string(declared.size()));
}

} // namespace

// Reads the blocks once, then runs the four checks on the same parsed documents. The function has
// C linkage, so standard exceptions are caught here and do not reach a C caller.
extern "C" int checkCompilePackage(const char* path)
{
    // Declared outside the try block so that findings made before an exception still count in the
    // result.
    Findings findings;
    try {
        const std::map<std::string, std::string> blocks = readBlocks(path, findings);
        // The value must be copied: saved returns a reference into the temporary document, which
        // is gone at the end of this statement.
        const Json::Value srt = saved(parse(blocks, "/srt", findings));
        const Design design = designOf(saved(parse(blocks, "/outputGraph", findings)));
        // The platform file is used from its root, whereas kinds and ids are passed on whole and
        // unwrapped with saved inside the checks.
        const Json::Value platform = parse(blocks, "/PlatformFile", findings);
        const Json::Value kinds = parse(blocks, "/deviceTypes", findings);
        const Json::Value ids = parse(blocks, "/deviceIdMap", findings);
        const auto latency = blocks.find("/Latency");
        const int blockSize = srt["DSPs"].empty() ? 0 : srt["DSPs"][0]["BlockSize"].asInt();
        // A hop costs the FPGA's latency plus three blocks, using the first DSP's block size for
        // the whole package. A latency of 16 and blocks of 64 samples give 16 + 192 = 208.
        const int samplesPerHop = platform["Platform"]["FPGA"]["Latency"].asInt() + 3 * blockSize;
        checkLiveness(srt, design, findings);
        // Without a "/Latency" block the expected value is -1, which differs from any real arrival
        // of 0 or more, so device outputs are reported and not silently accepted.
        checkDelays(design, samplesPerHop, latency == blocks.end() ? -1 : std::stoi(latency->second), findings);
        checkCosts(srt, platform, kinds, design, findings);
        checkDevices(ids, kinds, platform, findings);
    } catch (const std::exception& e) {
        // JsonCpp throws on a value of the wrong type, and stoi or stod on text that is no number.
        // Such an error adds one finding and the remaining checks are not run.
        findings.add(std::string("the package cannot be read: ") + e.what());
    }
    return findings.count;
}
