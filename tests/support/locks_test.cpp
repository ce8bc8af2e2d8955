#include "support/QZMutex.h"
#include "support/QZRWLock.h"
#include "support/WindowsRWLock.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(LockFactories, CreateRWLockPicksTheRealLockOnlyWhenThreadSafe) {
    std::unique_ptr<qz::QZRWLock> real(qz::createRWLock(true));
    std::unique_ptr<qz::QZRWLock> dummy(qz::createRWLock(false));
    EXPECT_NE(dynamic_cast<qz::WindowsRWLock*>(real.get()), nullptr);
    EXPECT_NE(dynamic_cast<qz::QZRWLockDummy*>(dummy.get()), nullptr);
}

TEST(LockFactories, CreateMutexPicksTheRealMutexOnlyWhenThreadSafe) {
    struct Case {
        bool spin;
        bool threadSafe;
    };
    const Case cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "spin " << c.spin << " threadSafe " << c.threadSafe);
        std::unique_ptr<qz::QZMutex> mutex(qz::createMutex(c.spin, c.threadSafe));
        EXPECT_EQ(dynamic_cast<qz::WindowsMutex*>(mutex.get()) != nullptr, c.threadSafe);
        EXPECT_EQ(dynamic_cast<qz::DummyMutex*>(mutex.get()) != nullptr, !c.threadSafe);
    }
}

TEST(LockFactories, TryOperationsAnswerByKind) {
    std::unique_ptr<qz::QZRWLock> real(qz::createRWLock(true));
    std::unique_ptr<qz::QZRWLock> dummy(qz::createRWLock(false));
    EXPECT_FALSE(real->tryLockRead());
    EXPECT_FALSE(real->tryLockWrite());
    EXPECT_TRUE(dummy->tryLockRead());
    EXPECT_TRUE(dummy->tryLockWrite());
}

} // namespace
