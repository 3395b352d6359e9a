#include "Compiler/Core/CompilerFiles.h"

#include "Compiler/Core/GraphOutput.h"
#include "Compiler/Core/GraphUtilities.h"
#include "Log/Log.h"

#include <cstdio>

namespace XModel {

std::string debugFolderOf(bool debugReport, const std::string& outputFolder)
{
    return debugReport ? outputFolder + "html" : std::string();
}

std::string safeImageName(const std::string& name)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || (c == '.' && i > 0);
        if (plain) {
            out += c;
        } else {
            const auto u = static_cast<unsigned char>(c);
            out += '_';
            out += hex[u >> 4];
            out += hex[u & 0xF];
        }
    }
    return out;
}

void GraphRenders::started()
{
    std::lock_guard lock(mutex_);
    ++running_;
}

void GraphRenders::ended()
{
    {
        std::lock_guard lock(mutex_);
        --running_;
    }
    ended_.notify_all();
}

void GraphRenders::wait()
{
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return running_ == 0; });
}

std::size_t GraphRenders::running() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

std::string renderGraphImage(const std::string& debugFolder, const std::string& imageName, const ModelGraph& graph,
                             std::int32_t nodeClass, const std::string& clusterKey,
                             const std::shared_ptr<Log::Writer>& log, const std::shared_ptr<GraphRenders>& renders)
{
    if (debugFolder.empty())
        return {};
    const std::string prefix = debugFolder + "/";
    const std::string base = prefix + safeImageName(imageName);
    const std::string image = base + ".svg";
    const std::string dot = writeDotFile(base, graph, nodeClass, clusterKey, false);
    const std::shared_ptr<Log::Writer> writer = Log::writerOrNull(log);
    // The dot file goes before the line is written, so whoever hears the
    // line finds the render finished and the folder as it stays.
    // Counted from before the start, so that no end is ever seen first.
    if (renders)
        renders->started();
    struct EndOnExit {
        std::shared_ptr<GraphRenders> renders;
        ~EndOnExit()
        {
            if (renders)
                renders->ended();
        }
    };
    try {
        GraphUtilities::writeDotAndRender(base, [image, dot, writer, renders](int) {
            const EndOnExit end{renders};
            std::remove(dot.c_str());
            Log::message(writer, Log::Debug, "GraphViz").stream() << "Wrote graph file: " << image;
        });
    } catch (...) {
        // Not started: its handler never runs.
        const EndOnExit end{renders};
        throw;
    }
    return image.rfind(prefix, 0) == 0 ? image.substr(prefix.size()) : image;
}

} // namespace XModel
