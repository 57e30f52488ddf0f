/*
 * Tests the runner that does a job's work on another thread and brings its result, progress and
 * end back to the GUI thread. A test fills a job with a work function and callbacks, starts it and
 * waits until the runner is idle, which lets the posted calls arrive. The cases cover success, an
 * exception, cancelling, a second start during a run, the order of events and the destruction of a
 * busy runner.
 */
#include "tests/ui/ui_test_support.h"
#include "ui/common/job_runner.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace {

bool onGuiThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Counts the ends of the runner's jobs and tells whether each arrived on the GUI thread.
struct TEnds {
    int done = 0;
    int cancelled = 0;
    std::vector<std::string> failures;
    // Once false it stays false, so one call on a wrong thread is enough to fail the test.
    bool allOnGuiThread = true;

    // A done callback that is already set is kept, because MakeJob uses it to hand over the
    // result; such a job has to call note() itself. The callbacks hold this object's address, so
    // it must live as long as they can be called.
    void hook(TJob& job)
    {
        if (!job.done)
            job.done = [this] { note(done); };
        job.cancelled = [this] { note(cancelled); };
        job.failed = [this](const TJobFailure& failure) {
            allOnGuiThread = allOnGuiThread && onGuiThread();
            failures.push_back(failure.message);
        };
    }
    void note(int& counter)
    {
        allOnGuiThread = allOnGuiThread && onGuiThread();
        ++counter;
    }
};

TEST(JobRunnerTest, TheResultArrivesOnTheGuiThread)
{
    TJobRunner runner;
    int finished = 0;
    QObject::connect(&runner, &TJobRunner::finished, [&] { ++finished; });
    bool workOnGuiThread = true;
    std::optional<int> result;
    TEnds ends;
    // The value returned by the first function on the worker is passed to the second one on the
    // GUI thread.
    TJob job = MakeJob(
        [&](TJobContext&) {
            workOnGuiThread = onGuiThread();
            return std::make_unique<int>(42); // a move-only result
        },
        [&](std::unique_ptr<int> value) {
            ends.note(ends.done);
            result = *value;
        });
    ends.hook(job);
    ASSERT_TRUE(runner.Start(std::move(job)));
    EXPECT_TRUE(runner.IsRunning());
    // The checks below rely on the end callbacks having been made by the time IsRunning() turns
    // false.
    ASSERT_TRUE(waitUntil([&] { return !runner.IsRunning(); }));
    EXPECT_FALSE(workOnGuiThread);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(ends.done, 1);
    EXPECT_TRUE(ends.allOnGuiThread);
    EXPECT_EQ(finished, 1);
}

TEST(JobRunnerTest, AFailureArrivesWithTheExceptionText)
{
    TJobRunner runner;
    TEnds ends;
    TJob job;
    job.work = [](TJobContext&) { throw std::runtime_error("disk on fire"); };
    ends.hook(job);
    ASSERT_TRUE(runner.Start(std::move(job)));
    ASSERT_TRUE(waitUntil([&] { return !runner.IsRunning(); }));
    EXPECT_EQ(ends.failures, std::vector<std::string>{"disk on fire"});
    EXPECT_EQ(ends.done, 0);
    EXPECT_TRUE(ends.allOnGuiThread);
}

TEST(JobRunnerTest, TheJobSeesCancelAndOnlyOneJobRunsAtATime)
{
    TJobRunner runner;
    TEnds ends;
    std::atomic<bool> started{false};
    TJob job;
    job.work = [&](TJobContext& context) {
        started = true;
        // The loop has no other way out than the exception from ThrowIfCancelled(), which must
        // count as a cancel and not as a failure.
        for (;;) {
            context.ThrowIfCancelled();
            QThread::yieldCurrentThread();
        }
    };
    ends.hook(job);
    ASSERT_TRUE(runner.Start(std::move(job)));
    // Without this wait the cancel could come before the work has begun.
    ASSERT_TRUE(waitUntil([&] { return started.load(); }));

    TJob second;
    second.work = [](TJobContext&) {};
    // A start during a run is refused, not queued.
    EXPECT_FALSE(runner.Start(std::move(second)));

    runner.Cancel();
    ASSERT_TRUE(waitUntil([&] { return !runner.IsRunning(); }));
    EXPECT_EQ(ends.cancelled, 1);
    EXPECT_EQ(ends.done, 0);
    EXPECT_TRUE(ends.failures.empty());

    // The runner takes the next job once the first has ended.
    TJob third;
    third.work = [](TJobContext&) {};
    ends.hook(third);
    ASSERT_TRUE(runner.Start(std::move(third)));
    ASSERT_TRUE(waitUntil([&] { return !runner.IsRunning(); }));
    EXPECT_EQ(ends.done, 1);
}

TEST(JobRunnerTest, ProgressAndPostsArriveInOrderBeforeTheEnd)
{
    TJobRunner runner;
    std::vector<std::string> events;
    bool allOnGuiThread = true;
    auto record = [&](std::string event) {
        allOnGuiThread = allOnGuiThread && onGuiThread();
        events.push_back(std::move(event));
    };
    TJob job;
    job.work = [&](TJobContext& context) {
        context.Progress()("reading", 10);
        context.Post([&] { record("chunk 1"); });
        context.Progress()("", 50); // keeps the message
        context.Post([&] { record("chunk 2"); });
        context.Progress()("done reading", -1); // keeps the percent
    };
    // The callback gets the merged state and not the raw call: after ("reading", 10), the call
    // ("", 50) arrives as "reading 50", and ("done reading", -1) as "done reading 50".
    job.progress = [&](const std::string& message, double percent) {
        record(message + " " + std::to_string(static_cast<int>(percent)));
    };
    job.done = [&] { record("end"); };
    ASSERT_TRUE(runner.Start(std::move(job)));
    ASSERT_TRUE(waitUntil([&] { return !runner.IsRunning(); }));

    EXPECT_TRUE(allOnGuiThread);
    EXPECT_EQ(events, (std::vector<std::string>{"reading 10", "chunk 1", "reading 50", "chunk 2",
                                                "done reading 50", "end"}));
}

TEST(JobRunnerTest, DestroyingTheRunnerCancelsAndWaitsForTheWork)
{
    // These and ends stand outside the block because the work and its callbacks use them while the
    // runner is being destroyed.
    std::atomic<bool> started{false};
    std::atomic<bool> returned{false};
    TEnds ends;
    {
        TJobRunner runner;
        TJob job;
        job.work = [&](TJobContext& context) {
            started = true;
            // IsCancelled() does not throw, so the work can still post a call after the cancel and
            // then set returned.
            while (!context.IsCancelled())
                QThread::yieldCurrentThread();
            context.Post([&] { ends.note(ends.done); });
            returned = true;
        };
        ends.hook(job);
        ASSERT_TRUE(runner.Start(std::move(job)));
        ASSERT_TRUE(waitUntil([&] { return started.load(); }));
    }
    // True right after the block only if the destructor waited for the work to return.
    EXPECT_TRUE(returned);
    // Gives a call still in the queue the chance to arrive; without this the zero counts would
    // prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(ends.done, 0);
    EXPECT_EQ(ends.cancelled, 0);
}

} // namespace
