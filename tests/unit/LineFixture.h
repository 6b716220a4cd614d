// What the line-code tests share: a fake clock in force, a scripted port that
// is also ActiveComm, the status and trace boxes, and no abort request.
#pragma once

#include "Boxes.h"
#include "FakeClock.h"
#include "FakeCommPort.h"
#include "SharedState.h"

#include <gtest/gtest.h>

namespace testsupport {

class LineFixture : public ::testing::Test {
protected:
    FakeClock clock;
    platform::ScopedHooks hooks{clock.Hooks()};
    FakeCommPort port;
    Boxes::RecordingBox status;
    Boxes::RecordingBox trace;

    LineFixture()
    {
        modZELComms::AbortRequested = false;
        modZELComms::ActiveComm = &port;
    }
    ~LineFixture() override
    {
        modZELComms::AbortRequested = false;
        modZELComms::ActiveComm = nullptr;
    }

    int64_t Elapsed(int64_t since) const { return clock.now - since; }
};

}  // namespace testsupport
