#include "linking/testsupport/ReadLinkRecords.h"
#include "Values/testsupport/ReplayChecks.h"
#include "Values/testsupport/SeedCorpus.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace linkrecordscorpus_test {

// The link-records fuzz target's seeds, replayed through its body in the
// ordinary sanitizer run, with the empty input and one at its cap.
TEST(LinkRecordsCorpus, EverySeedRoundTrips)
{
    const auto seeds = testsupport::seedCorpus(XMODEL_SEED_DIR, "fuzz_xmodel_link_records");
    std::size_t taken = 0;
    for (const testsupport::Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        taken += testsupport::replayHolds(testsupport::readLinkRecords, seed.bytes.data(), seed.bytes.size()) ? 1 : 0;
    }
    EXPECT_GE(seeds.size(), 10u);
    EXPECT_GE(taken, 6u) << "too few seeds get past the readers";
    testsupport::replayHolds(testsupport::readLinkRecords, nullptr, 0);
    std::string atCap = "{\"name\":\"G\",\"unidirectional\":0,\"parameters\":[";
    while (atCap.size() < 2 * testsupport::kLinkRecordsCap)
        atCap += "{\"path\":\"//d/" + std::to_string(atCap.size()) + "\"},";
    testsupport::replayHolds(testsupport::readLinkRecords, reinterpret_cast<const unsigned char*>(atCap.data()),
                             atCap.size());
}

} // namespace linkrecordscorpus_test
} // namespace XModel
