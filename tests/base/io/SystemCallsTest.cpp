/*
 * Checks the retry wrapper with scripted lambdas, and the full-write routine against real pipes,
 * one of them drained by a reader thread.
 */
#include "base/io/SystemCalls.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(SystemCalls, RetryRepeatsOnlyInterruptedCalls)
{
    int calls = 0;
    const int rc = RetryIfInterrupted([&] {
        ++calls;
        // Two EINTR failures come first, so the wrapper must call a third time to get 7.
        errno = calls < 3 ? EINTR : 0;
        return calls < 3 ? -1 : 7;
    });
    EXPECT_EQ(rc, 7);
    EXPECT_EQ(calls, 3);

    calls = 0;
    EXPECT_EQ(RetryIfInterrupted([&] {
                  ++calls;
                  errno = EBADF;
                  return -1;
              }),
              -1);
    EXPECT_EQ(calls, 1) << "other failures are answered at once";
}

TEST(SystemCalls, WriteAllToHandleWritesPastShortWrites)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // Far more than a pipe holds, so the writes come back short.
    std::string data;
    for (int i = 0; i < 300000; ++i)
        data += static_cast<char>('a' + i % 26);
    std::string got;
    // The writer blocks once the pipe is full, so the reading must go on in parallel.
    std::thread reader([&] {
        char buf[1000];
        for (;;) {
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
        }
    });
    EXPECT_TRUE(WriteAllToHandle(fds[1], data.data(), data.size()));
    ::close(fds[1]);
    // The reader ends when read answers 0, which needs the write end closed before this join.
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(got, data);
}

TEST(SystemCalls, WriteAllToHandleReportsFailure)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    errno = 0;
    EXPECT_FALSE(WriteAllToHandle(fds[0], "x", 1)) << "the read end";
    EXPECT_EQ(errno, EBADF);
    ::close(fds[0]);
    ::close(fds[1]);
    // With size 0 the answer is True even for descriptor -1.
    EXPECT_TRUE(WriteAllToHandle(-1, "", 0)) << "nothing to write";
}

} // namespace
