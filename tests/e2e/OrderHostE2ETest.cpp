// The built ZELComms against the simulator's order host, without a display:
// an unattended run without a job logs in, sets XMODEM and logs off on each
// of its four tries.
#include "RunProgram.h"
#include "SimProcess.h"
#include "SimTranscript.h"
#include "TempPrefix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using testsupport::BinPath;

namespace {

// Runs the built ZELComms without a display against the simulator's order host and checks its exit
// status and the bytes it sent, read back from the simulator's transcript. The fixture clears the
// display variables for each test. RunAgainst starts the simulator, runs the program to its end,
// then stops the simulator before reading the transcript.
class OrderHostE2E : public ::testing::Test {
protected:
    testsupport::TempPrefix prefix;
    std::string transcript = prefix.Root() + "/transcript.txt";
    std::optional<std::string> savedDisplay;

    OrderHostE2E()
    {
        // DISPLAY is saved only when it is set, and the destructor puts back just that value.
        if (const char* display = std::getenv("DISPLAY"))
            savedDisplay = display;
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
    }
    ~OrderHostE2E() override
    {
        if (savedDisplay)
            ::setenv("DISPLAY", savedDisplay->c_str(), 1);
    }

    std::string RunAgainst(const std::string& entry, const std::vector<std::string>& args, int& status)
    {
        zelsim::SimProcess sim(BinPath("zelsim"), {"--com", "1", "--rate", "0", "--transcript", transcript,
                                                   "--number", entry});
        const testsupport::RunResult run = testsupport::RunProgram(BinPath("ZELComms"), args, "", 120);
        status = run.status;
        // Stopping the simulator first makes the transcript hold everything the program sent.
        sim.Stop();
        return zelsim::JoinedBytes(zelsim::ReadTranscript(transcript), "program");
    }
};

std::string Repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

TEST_F(OrderHostE2E, AnUnattendedRunWithoutAJobLogsInAndOffOnEachOfItsFourTries)
{
    int status = -1;
    const std::string sent = RunAgainst("5551234 connect host=order id=ZEL01 password=SECRET",
                                        {"/U", "/MP:1", "/MN:5551234", "/CN:zel01", "/CP:secret"}, status);
    EXPECT_EQ(status, 2);
    // The expected bytes are one try's logon, XMODEM setting and logoff, repeated for each of the
    // four tries.
    EXPECT_EQ(sent, Repeated("ATE0V1\rATE0\rATDT5551234\r\rZEL01\rSECRET\rsetx\r$$logoff\r", 4));
}

}  // namespace
