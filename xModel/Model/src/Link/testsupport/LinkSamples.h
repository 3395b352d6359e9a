#pragma once

#include "Link/ICMessage.h"

#include <string>
#include <vector>

namespace XModel::testsupport {

// One record of every kind with every field set to a value other than its
// default, so that a codec that drops or swaps a field is seen.
std::vector<ICMessagePtr> sampleLinkRecords();

// Field by field, as the kind declares them; a different kind is unequal.
bool sameLinkRecord(const ICMessage& a, const ICMessage& b);

// The record's fields as "name=value" lines, for failure messages.
std::string describeLinkRecord(const ICMessage& record);

// Every record kind's bytes in both encodings, the seeds of the decoders'
// fuzz targets.
std::vector<std::string> linkRecordSeeds(bool json);

} // namespace XModel::testsupport
