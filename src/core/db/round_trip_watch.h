#pragma once

#include <functional>
#include <string_view>
#include <thread>

// Why a round trip to the server may start on the watched thread (the UI's GUI thread). The list
// is kept short on purpose: everything else that talks to a server runs on a worker, so the
// window stays responsive whatever the server or the network does. Every entry says why waiting
// there is acceptable.
enum class TAllowedRoundTrip {
    // A test's own set-up and checks: it prepares or reads the server around what it tests.
    TestFixture,
};

// Watches one thread for round trips to the server: a connect, a ping or a statement sent from it
// is reported, with what was sent, unless a TRoundTripAllowance is alive on that thread. The UI
// registers its GUI thread; the widget tests and a developer run (TESSALY_GUI_ROUND_TRIPS) listen.
// Nothing is watched by default, and then noting a round trip costs one atomic load. Any thread.
class TRoundTripWatch {
public:
    // `what`: "connect", "ping", or the statement's text up to its first quoted literal (so no
    // password or data reaches a report), at most 100 bytes.
    using TReporter = std::function<void(std::string_view what)>;

    // Watches `thread` from now on, telling `reporter` (called on the watched thread).
    static void watch(std::thread::id thread, TReporter reporter);
    // Stops watching.
    static void stop();
    // Called by the connection before it starts a round trip.
    static void note(std::string_view what);
};

// While alive, round trips of this thread are not reported (see TAllowedRoundTrip).
class TRoundTripAllowance {
public:
    explicit TRoundTripAllowance(TAllowedRoundTrip why);
    ~TRoundTripAllowance();
    TRoundTripAllowance(const TRoundTripAllowance&) = delete;
    TRoundTripAllowance& operator=(const TRoundTripAllowance&) = delete;
};
