#include "core/cache/cache_connection.h"
#include "core/cache/lock_wait.h"
#include "core/db/my_connection.h"
#include "tests/core/support/test_server.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

TCacheConnection& connected(TCacheConnection& session)
{
    TMySQLError error;
    session.Connect(testServerParams(), false, "", error);
    EXPECT_FALSE(IsError(error)) << error.Message;
    return session;
}

} // namespace

// An ALTER behind another connection's open transaction waits for a metadata lock: the probe
// says so and names the connection that holds the lock (through the server's lock plugin).
TEST(LockWaitTest, NamesTheConnectionThatHoldsTheMetadataLock)
{
    TCacheConnection holder;
    TCacheConnection probe;
    connected(holder);
    connected(probe);
    // The plugin that lists metadata locks; already there when an earlier run installed it.
    const bool installed = !IsError(probe.Execute("install soname 'metadata_lock_info'").Error);
    holder.Execute("create database if not exists tessaly_lock_wait");
    holder.Execute("create or replace table tessaly_lock_wait.t (a int) engine = InnoDB");
    holder.Execute("start transaction");
    holder.Execute("select * from tessaly_lock_wait.t");

    TMyConnection waiter;
    ASSERT_FALSE(IsError(waiter.open(testServerParams())));
    const uint64_t waiterId = waiter.threadId();
    std::thread alter([&] { waiter.execute("alter table tessaly_lock_wait.t comment 'x'"); });

    TLockWait wait;
    TMySQLError error;
    for (int i = 0; i < 200 && !wait.metadataLock; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        wait = ReadLockWait(probe, waiterId, error);
        ASSERT_FALSE(IsError(error)) << error.Message;
    }
    holder.Execute("rollback");
    alter.join();

    EXPECT_TRUE(wait.metadataLock) << wait.state;
    ASSERT_EQ(wait.holders.size(), 1u);
    EXPECT_EQ(wait.holders[0].id, holder.Connection->threadId());
    EXPECT_EQ(wait.holders[0].command, "Sleep");
    // Once the lock is free the connection waits for nothing.
    EXPECT_FALSE(ReadLockWait(probe, waiterId, error).metadataLock);
    probe.Execute("drop database tessaly_lock_wait");
    if (installed)
        probe.Execute("uninstall soname 'metadata_lock_info'");
}
