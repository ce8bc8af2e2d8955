/*
 * Checks that the flag given to createRWLock decides the answer: with true both try calls fail on
 * a fresh lock, with false both succeed.
 */
#include "support/QZRWLock.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(LockFactories, TryOperationsAnswerByKind) {
    std::unique_ptr<qz::QZRWLock> real(qz::createRWLock(true));
    std::unique_ptr<qz::QZRWLock> dummy(qz::createRWLock(false));
    EXPECT_FALSE(real->tryLockRead());
    EXPECT_FALSE(real->tryLockWrite());
    EXPECT_TRUE(dummy->tryLockRead());
    EXPECT_TRUE(dummy->tryLockWrite());
}

} // namespace
