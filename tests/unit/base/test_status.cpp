// Failures travel as values; only ok_or_fatal, at the top, makes them fatal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/process.h"
#include "base/status.h"
#include "viewer/viewer.h"

namespace {

// Runs a success, a plain stop and a formatted failure through ok_or_fatal and reads the closing
// message each leaves in the process-wide state. fresh_viewer comes before each case for that
// reason. The second test checks how an overlong message is cut.
TEST(Status, OnlyAFailureWithAMessageBecomesFatal) {
    struct Case {
        Status status;
        bool ok;
        const char* closing;  // nullptr: no closing message
    } cases[] = {
        {status_ok(), true, nullptr},
        {status_stopped(), false, nullptr},
        {status_failed("Unsupported FFT2 sample rate %d", -5), false,
         "FATAL ERROR:[Unsupported FFT2 sample rate -5]"},
    };
    for (const Case& c : cases) {
        fresh_viewer();
        EXPECT_EQ(ok_or_fatal(c.status), c.ok);
        const char* m = process.closing_message.load();
        if (c.closing)
            EXPECT_STREQ(m, c.closing);
        else
            EXPECT_EQ(m, nullptr);
    }
    fresh_viewer();
}

TEST(Status, LongMessagesAreCutNotOverrun) {
    std::string long_name(400, 'x');
    Status s = status_failed("Scratch file %s is not a regular file", long_name.c_str());
    EXPECT_FALSE(s.ok);
    // The whole text would be 435 characters (13 + 400 + 22), so a message array of more than 436
    // bytes needs a longer name here.
    EXPECT_EQ(std::strlen(s.message), sizeof s.message - 1);
}

} // namespace
