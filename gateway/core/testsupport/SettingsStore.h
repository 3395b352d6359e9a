#pragma once

#include "core/ConfigManager.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/TempFolder.h"

#include "device/JsonModel.h"

#include <json/json.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// A real parameter store (the protocol library's JsonModel) made from a small
// document that holds the given settings, bound to ConfigManager for the
// lifetime of the object (binding logs nothing). Each setting is a parameter of type "string"
// unless a type is named; the objects on its path are made as needed.
class SettingsStore {
public:
    struct Setting {
        std::string path;
        std::string value;
        std::string type = "string";
    };

    explicit SettingsStore(std::initializer_list<Setting> settings, bool bind = true)
        : SettingsStore(std::vector<Setting>(settings), bind)
    {
    }

    explicit SettingsStore(const std::vector<Setting>& settings, bool bind = true)
        : SettingsStore(DocumentText{Document(settings)}, bind)
    {
    }

    // A whole model document, for settings with a shape of their own (such
    // as arrays with ".size").
    struct DocumentText {
        std::string text;
    };

    explicit SettingsStore(const DocumentText& document, bool bind = true)
        : _model(std::make_unique<Quintrel::JsonModel>(document.text))
    {
        // Events go to a file of its own, not "event.log" where the test runs.
        _model->SetEventLogPath(_folder.File("event.log"));
        if (bind) {
            // The registration status it reads is no test's business here.
            LogCapture quiet(ABS_SILENT);
            ConfigManager::GetInstance()->Init(_model.get());
        }
    }

    ~SettingsStore()
    {
        if (ConfigManager::GetInstance()->getStorage() == _model.get())
            ConfigManager::GetInstance()->DeInit();
    }

    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    Quintrel::JsonModel& Model() { return *_model; }

    // The stored text at a path, straight from the store ("" when absent).
    std::string Read(const std::string& path)
    {
        std::string value;
        if (_model->GetValueForPath(path.c_str(), "variant", value) != Quintrel::IStorage::PATH_OK)
            value.clear();
        return value;
    }

    static std::string Document(const std::vector<Setting>& settings)
    {
        Json::Value root(Json::objectValue);
        for (const Setting& setting : settings) {
            Json::Value* node = &root;
            size_t start = 1;
            for (size_t slash; (slash = setting.path.find('/', start)) != std::string::npos; start = slash + 1) {
                node = &(*node)[setting.path.substr(start, slash - start)];
                (*node)[".kind"] = "obj";
            }
            Json::Value& leaf = (*node)[setting.path.substr(start)];
            leaf[".kind"] = "param";
            leaf[".type"] = setting.type;
            if (setting.type == "boolean")
                leaf[".value"] = setting.value == "true";
            else
                leaf[".value"] = setting.value;
        }
        return Json::writeString(Json::StreamWriterBuilder(), root);
    }

private:
    TempFolder _folder;
    std::unique_ptr<Quintrel::JsonModel> _model;
};
