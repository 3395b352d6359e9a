#pragma once

#include "core/testsupport/TempFolder.h"
#include "testsupport/BuildPath.h"

#include <json/json.h>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

// A data folder for the gateway service, for tests: the example descriptor
// copied into a fresh folder, with settings changed or removed by path.
class ServiceFolder {
public:
    ServiceFolder() : _folder("gwsvc") { Write(Example()); }

    const std::filesystem::path& Path() const { return _folder.Path(); }
    std::filesystem::path Descriptor() const { return _folder.Path() / "Descriptor.json"; }

    // The descriptor as stored now.
    Json::Value Read() const { return Parse(Descriptor()); }
    void Write(const Json::Value& root) const
    {
        std::ofstream(Descriptor(), std::ios::binary) << Json::writeString(Json::StreamWriterBuilder(), root);
    }
    // The ".value" of the parameter at path ("" when there is none).
    std::string Value(const std::string& path) const
    {
        const Json::Value root = Read();
        const Json::Value* node = Node(root, path);
        return node != nullptr && (*node)[".value"].isString() ? (*node)[".value"].asString() : std::string();
    }
    // Sets the ".value" of an existing parameter.
    void Set(const std::string& path, const std::string& value) const
    {
        Json::Value root = Read();
        Json::Value* node = Node(root, path);
        if (node == nullptr)
            throw std::runtime_error("no parameter " + path);
        (*node)[".value"] = value;
        Write(root);
    }
    // Removes the node at path.
    void Remove(const std::string& path) const
    {
        Json::Value root = Read();
        const size_t slash = path.rfind('/');
        Json::Value* parent = slash == 0 ? &root : Node(root, path.substr(0, slash));
        if (parent == nullptr)
            throw std::runtime_error("no parent of " + path);
        parent->removeMember(path.substr(slash + 1));
        Write(root);
    }

    static Json::Value Example() { return Parse(std::string(QCVGTWYSVC_EXAMPLE_DIR) + "/Descriptor.json"); }

private:
    static Json::Value Parse(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        Json::Value root;
        Json::CharReaderBuilder builder;
        std::string errors;
        if (!Json::parseFromStream(builder, in, &root, &errors))
            throw std::runtime_error(file.string() + " does not parse: " + errors);
        return root;
    }

    template <class Root>
    static auto Node(Root& root, const std::string& path) -> decltype(&root)
    {
        auto* node = &root;
        std::istringstream parts(path.substr(1));
        for (std::string part; std::getline(parts, part, '/');) {
            if (!node->isObject() || !node->isMember(part))
                return nullptr;
            node = &(*node)[part];
        }
        return node;
    }

    TempFolder _folder;
};
