#pragma once

#include "core/ConfigManager.h"
#include "core/testsupport/LogCapture.h"

#include "device/JsonModel.h"

#include <memory>
#include <string>

// A real parameter store made from a whole model document, bound to
// ConfigManager while it lives; for settings with a shape of their own
// (arrays with ".size").
class ModelSettings {
public:
    explicit ModelSettings(const std::string& document) : _model(std::make_unique<Quintrel::JsonModel>(document))
    {
        LogCapture quiet(ABS_SILENT);
        ConfigManager::GetInstance()->Init(_model.get());
    }

    ~ModelSettings()
    {
        if (ConfigManager::GetInstance()->getStorage() == _model.get())
            ConfigManager::GetInstance()->DeInit();
    }

    ModelSettings(const ModelSettings&) = delete;
    ModelSettings& operator=(const ModelSettings&) = delete;

    Quintrel::JsonModel& Model() { return *_model; }

    // The stored text at a path ("" when absent).
    std::string Read(const std::string& path)
    {
        std::string value;
        if (_model->GetValueForPath(path.c_str(), "variant", value) != Quintrel::IStorage::PATH_OK)
            value.clear();
        return value;
    }

private:
    std::unique_ptr<Quintrel::JsonModel> _model;
};
