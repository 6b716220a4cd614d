// The error-tolerant style of the call script: once the port is being
// opened, a step that raises an error (the serial control refusing a value,
// a closed port, a called procedure failing) is abandoned, the error is kept
// as the last error, and the script goes on with the next step. Only the
// script's explicit tests end a call early.
#pragma once

#include "error.h"

#include <exception>
#include <optional>
#include <utility>

namespace frmZELComms {

class TolerantSteps {
public:
    // Runs the step; true when it completed, false when it raised an error.
    template <typename Step>
    bool Run(Step&& step)
    {
        try {
            std::forward<Step>(step)();
            return true;
        } catch (const platform::Error& e) {
            lastError_ = e;
            return false;
        } catch (const std::exception& e) {
            // Whatever else a step raises (a library's own error) is abandoned the same way.
            lastError_ = platform::Error(kOtherError, e.what());
            return false;
        }
    }

    void ClearLastError() { lastError_.reset(); }
    const std::optional<platform::Error>& LastError() const { return lastError_; }

private:
    static constexpr int kOtherError = 1;
    std::optional<platform::Error> lastError_;
};

}  // namespace frmZELComms
