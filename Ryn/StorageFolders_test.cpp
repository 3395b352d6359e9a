// The program's contexts keep their event logs in storage folders of their
// own under one temporary folder, not in the folder the tests run in.

#include "Structure/testsupport/OwnStorageFolders.h"

#include <gtest/gtest.h>

namespace {

const auto* const rynStorageFolders = ::testing::AddGlobalTestEnvironment(new XModel::testsupport::OwnStorageFolders);

} // namespace
