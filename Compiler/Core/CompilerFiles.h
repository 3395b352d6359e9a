#pragma once

// Where a compile's debug report goes and how its graph images are made.

#include "Graph/ModelGraph.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace XModel {

namespace Log {
class Writer;
}

// The output folder (ending in "/" or empty) followed by "html" when the
// debug report is on; empty when it is off.
std::string debugFolderOf(bool debugReport, const std::string& outputFolder);

// The image name as a file name: letters, digits, '_', '.' and '-' stay,
// every other byte (and a leading '.') becomes '_' and its two hex digits,
// so a graph or device name can neither leave the report's folder nor make
// the renderer refuse it.
std::string safeImageName(const std::string& name);

// The graph renders one compile has started: each counts from its start
// until dot has ended and its dot file is gone, so that a compile can
// return with its folder as it stays.
//
// Thread contract: every member may be called from any thread.
class GraphRenders {
public:
    void started();
    void ended();
    // Returns once every render started has ended.
    void wait();
    std::size_t running() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    std::size_t running_ = 0;
};

// Writes the graph's dot file (nodes of `nodeClass`, 0 all, clustered by
// `clusterKey`) under the debug folder and starts its rendering into an SVG
// image; when dot has finished, "Wrote graph file: <image>" is logged
// (Debug, "GraphViz") and the dot file removed. Returns the image's path
// relative to the debug folder. An empty debug folder (report off) writes
// nothing and returns the empty text. std::runtime_error "Failed to open
// file for writing: <path>" when the dot file cannot be written. The render
// counts in `renders` until that line is written.
std::string renderGraphImage(const std::string& debugFolder, const std::string& imageName, const ModelGraph& graph,
                             std::int32_t nodeClass, const std::string& clusterKey,
                             const std::shared_ptr<Log::Writer>& log, const std::shared_ptr<GraphRenders>& renders);

} // namespace XModel
