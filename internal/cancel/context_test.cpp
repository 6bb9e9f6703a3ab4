#include "internal/cancel/context.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>


namespace korvel::cancel {
namespace {

TEST(Context, CancelReachesChildrenWaitersCallbacksAndDescriptor) {
  auto root = Context::background();
  auto child = root.with_cancel();
  auto grandchild = child.with_cancel();
  std::atomic<int> calls{0};
  grandchild.on_cancel([&] { calls++; });
  auto removed = grandchild.on_cancel([&] { calls += 100; });
  grandchild.remove_callback(removed);
  EXPECT_FALSE(grandchild.done());
  EXPECT_NO_THROW(grandchild.check());
  EXPECT_FALSE(grandchild.wait_for(std::chrono::milliseconds(1)));

  std::thread waiter([&] { grandchild.wait(); });
  child.cancel();
  waiter.join();
  EXPECT_TRUE(grandchild.done());
  EXPECT_FALSE(root.done());
  EXPECT_EQ(calls.load(), 1);
  EXPECT_THROW(grandchild.check(), Canceled);
  pollfd p{grandchild.fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 1);

  child.cancel();  // a second cancel changes nothing
  EXPECT_EQ(calls.load(), 1);
  // A callback added after the end runs at once; a child of an ended context is ended.
  grandchild.on_cancel([&] { calls++; });
  EXPECT_EQ(calls.load(), 2);
  EXPECT_TRUE(child.with_cancel().done());
}

}  // namespace
}  // namespace korvel::cancel
