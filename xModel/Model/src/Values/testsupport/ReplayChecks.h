#pragma once

#include "Values/testsupport/Replay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace XModel::testsupport {

// Runs a fuzz target's body on one input with a replay: every invariant
// that broke fails the test, with where it was checked. Answers whether the
// input went all the way through (parsed, and its round trip made), for the
// seeds the corpus holds to be taken.
template <class Body, class... Arguments>
bool replayHolds(Body body, Arguments... arguments)
{
    Replay replay;
    body(arguments..., &replay);
    EXPECT_THAT(replay.broken, ::testing::IsEmpty());
    return replay.taken > 0;
}

} // namespace XModel::testsupport
