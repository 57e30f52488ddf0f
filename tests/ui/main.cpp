/*
 * Runs the UI test program: it sets up GoogleTest and the application object, then runs every
 * registered test on the main thread. An environment variable can add a watch on that thread,
 * which either fails the current test or tallies round trips for a list on stderr at exit.
 */
#include "core/db/round_trip_watch.h"
#include "ui/shell/application.h"

#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <thread>

namespace {

// TESSALY_GUI_ROUND_TRIPS=fail makes every round trip to a server started on the GUI thread a test
// failure (outside the allowances of TAllowedRoundTrip); =report lists them, per test, at the
// end, without failing.
void WatchGuiRoundTrips()
{
    const char* mode = std::getenv("TESSALY_GUI_ROUND_TRIPS");
    if (!mode)
        return;
    const std::string how = mode;
    if (how == "fail") {
        TRoundTripWatch::watch(std::this_thread::get_id(), [](std::string_view what) {
            ADD_FAILURE() << "a round trip to the server started on the GUI thread: " << what;
        });
    } else if (how == "report") {
        // Static, so both callbacks reach it without a capture. It is constructed before
        // std::atexit is called, so the handler runs before the map is destroyed.
        static std::map<std::string, std::map<std::string, int>> seen;
        TRoundTripWatch::watch(std::this_thread::get_id(), [](std::string_view what) {
            const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
            const std::string name = test
                                         ? std::string(test->test_suite_name()) + "." + test->name()
                                         : std::string("(outside a test)");
            // Texts that share their first 120 characters are counted as one.
            ++seen[name][std::string(what.substr(0, 120))];
        });
        std::atexit([] {
            for (const auto& [test, whats] : seen)
                for (const auto& [what, count] : whats)
                    std::fprintf(stderr, "GUI round trip\t%s\t%d\t%s\n", test.c_str(), count,
                                 what.c_str());
        });
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Takes GoogleTest's own flags out of argv before the application reads it.
    testing::InitGoogleTest(&argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    TApplication app(argc, argv);
    InstallBusyCursor();
    WatchGuiRoundTrips();
    return RUN_ALL_TESTS();
}
