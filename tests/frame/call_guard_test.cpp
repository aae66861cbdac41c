// The call guard: one thread at a time, re-entrant for its owner, first come
// first served for the rest.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "frame/call_guard.h"
#include "quill.h"

using namespace quill;

namespace {

void WaitUntil(const std::function<bool()> &condition) {
    for (int i = 0; i < 5000 && !condition(); i++) Sleep(1);
    ASSERT_TRUE(condition());
}

int QueuedWaiters() {
    EnterCriticalSection(&gCallGuard.lock);
    int n = gCallGuard.waiterCount;
    LeaveCriticalSection(&gCallGuard.lock);
    return n;
}

TEST(CallGuard, SecondThreadWaitsForTheFirst) {
    EnterCallGuard();
    std::atomic<bool> done{false};
    std::thread other([&] {
        PumpMessages();
        done = true;
    });
    WaitUntil([] { return QueuedWaiters() == 1; });
    Sleep(50);
    EXPECT_FALSE(done) << "PumpMessages ran while another thread held the guard";
    LeaveCallGuard();
    other.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(gCallGuard.held, 0);
    EXPECT_EQ(QueuedWaiters(), 0);
}

TEST(CallGuard, OwnerReentersWithoutBlocking) {
    EnterCallGuard();
    EXPECT_EQ(gCallGuard.depth, 1);
    EnterCallGuard();
    EXPECT_EQ(gCallGuard.depth, 2);
    PumpMessages(); // would deadlock if the owner were queued
    EXPECT_EQ(gCallGuard.depth, 2);
    LeaveCallGuard();
    EXPECT_EQ(gCallGuard.depth, 1);
    EXPECT_EQ(gCallGuard.owner, GetCurrentThreadId());
    LeaveCallGuard();
    EXPECT_EQ(gCallGuard.depth, 0);
    EXPECT_EQ(gCallGuard.held, 0);
    EXPECT_EQ(gCallGuard.owner, 0xFFFFFFFFu);
}

TEST(CallGuard, WaitersEnterInArrivalOrder) {
    const int count = 8;
    std::mutex orderLock;
    std::vector<int> order;
    std::vector<std::thread> threads;
    EnterCallGuard();
    for (int i = 0; i < count; i++) {
        threads.emplace_back([&, i] {
            EnterCallGuard();
            {
                std::lock_guard<std::mutex> hold(orderLock);
                order.push_back(i);
            }
            Sleep(2);
            LeaveCallGuard();
        });
        // Each thread is queued before the next one starts.
        WaitUntil([i] { return QueuedWaiters() == i + 1; });
    }
    // A newcomer arriving while the queue is full of earlier threads must not overtake them.
    LeaveCallGuard();
    std::thread late([&] {
        EnterCallGuard();
        {
            std::lock_guard<std::mutex> hold(orderLock);
            order.push_back(count);
        }
        LeaveCallGuard();
    });
    for (auto &t : threads) t.join();
    late.join();
    ASSERT_EQ(order.size(), (size_t)count + 1);
    for (int i = 0; i <= count; i++) EXPECT_EQ(order[i], i);
}

} // namespace
