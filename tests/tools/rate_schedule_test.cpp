// The virtual throttle's steady rate, checked on its schedule of deadlines with a clock the
// test sets, so no result depends on how the machine schedules threads.

#include <gtest/gtest.h>

#include <chrono>

#include "tools/virtual_throttle/rate_schedule.h"

namespace {

using Clock = RateSchedule::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

const Clock::time_point kStart = Clock::time_point() + std::chrono::hours(1);

TEST(RateSchedule, SendsWhatHasComeDueAndSaysWhenTheNextIsDue) {
    struct Case {
        const char* name;
        int rate;
        nanoseconds now;      // after the start; report 0 has been sent at the start
        long long due;        // reports due then
        nanoseconds next_due; // after the start, once those are sent
    };
    const Case cases[] = {
        {"1 kHz, too early for the next", 1000, microseconds(999), 0, milliseconds(1)},
        {"1 kHz, the next on time", 1000, milliseconds(1), 1, milliseconds(2)},
        {"1 kHz, woken 2.5 ms late", 1000, microseconds(3500), 3, milliseconds(4)},
        {"8 kHz, woken after a whole millisecond", 8000, milliseconds(1), 8, microseconds(1125)},
        {"8 kHz, woken 1.9 ms late", 8000, microseconds(2025), 16, microseconds(2125)},
        // A third of a second in whole nanoseconds: 333 333 333, then 666 666 666.
        {"3 a second, the second report", 3, nanoseconds(333333333), 1, nanoseconds(666666666)},
        {"1 kHz, held up beyond the longest catch-up", 1000, milliseconds(150), 1,
         milliseconds(151)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RateSchedule schedule;
        RateScheduleStart(schedule, c.rate, kStart);
        ASSERT_EQ(RateScheduleTakeDue(schedule, kStart), 1) << "report 0 is due at the start";
        EXPECT_EQ(RateScheduleTakeDue(schedule, kStart + c.now), c.due);
        EXPECT_EQ(RateScheduleNext(schedule), kStart + c.next_due);
        EXPECT_EQ(RateScheduleTakeDue(schedule, kStart + c.now), 0) << "nothing is sent twice";
    }
}

TEST(RateSchedule, OffSendsNothing) {
    RateSchedule schedule;
    RateScheduleStart(schedule, 0, kStart);
    EXPECT_EQ(RateScheduleTakeDue(schedule, kStart), 0);
    EXPECT_EQ(RateScheduleTakeDue(schedule, kStart + std::chrono::seconds(5)), 0);
}

// A thread whose every wait is rounded up to the next whole millisecond and then runs late
// still sends exactly the rate over a second (reports 0 to rate - 1; report `rate` is due as
// the second ends).
TEST(RateSchedule, KeepsTheRateOverASecondHoweverLateTheWakeUps) {
    for (int rate : {1000, 8000, 999, 10000, 3}) {
        SCOPED_TRACE(rate);
        RateSchedule schedule;
        RateScheduleStart(schedule, rate, kStart);
        long long sent = 0;
        Clock::time_point now = kStart;
        while (now < kStart + std::chrono::seconds(1)) {
            sent += RateScheduleTakeDue(schedule, now);
            const auto wait = RateScheduleNext(schedule) - now;
            now += std::chrono::ceil<milliseconds>(wait) + microseconds(300);
        }
        // What fell due after the last wake-up but inside the second, taken just before it ends.
        sent += RateScheduleTakeDue(schedule, kStart + std::chrono::seconds(1) - nanoseconds(1));
        EXPECT_EQ(sent, rate);
    }
}

} // namespace
