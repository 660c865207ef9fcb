#include <gtest/gtest.h>

#include "dbgui/db_call.h"

// The window's tests abandon calls to a frozen server on purpose; the
// program then ends as the window does, past the client library's shutdown.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    ats::gui::EndSkippingEngineShutdown(result);
    return result;
}
