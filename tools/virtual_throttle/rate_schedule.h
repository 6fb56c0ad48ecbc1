#pragma once
// The virtual throttle's steady rate as a schedule of absolute deadlines: report n after the
// start is due at start + n / rate seconds. Each wake-up sends every report that has come due,
// so however late the thread wakes the count over a second stays the rate asked for; a wait
// rounded to whole milliseconds or a wake-up that runs late costs no report.

#include <chrono>
#include <cstdint>

struct RateSchedule {
    using Clock = std::chrono::steady_clock;
    Clock::time_point start; // when report 0 is due
    int64_t sent = 0;        // reports sent since start
    int rate = 0;            // reports per second; 0 sends none
};

// A thread held up longer than this carries on from where it is rather than sending every
// missed report in a rush, as a device that was busy would.
constexpr std::chrono::milliseconds RATE_SCHEDULE_MAX_LAG{100};

inline void RateScheduleStart(RateSchedule& schedule, int rate,
                              RateSchedule::Clock::time_point now) {
    schedule.start = now;
    schedule.sent = 0;
    schedule.rate = rate;
}

// When report `index` of the schedule is due.
inline RateSchedule::Clock::time_point RateScheduleDue(const RateSchedule& schedule,
                                                       int64_t index) {
    // index * 1e9 / rate in whole nanoseconds, exact for rates that divide a second evenly; the
    // start moves on by whole seconds (below), so index stays below the rate.
    return schedule.start + std::chrono::nanoseconds(index * 1000000000LL / schedule.rate);
}

inline RateSchedule::Clock::time_point RateScheduleNext(const RateSchedule& schedule) {
    return RateScheduleDue(schedule, schedule.sent);
}

// The count of reports due by `now` and not yet sent, counted as sent.
inline int64_t RateScheduleTakeDue(RateSchedule& schedule, RateSchedule::Clock::time_point now) {
    if (schedule.rate <= 0 || now < RateScheduleNext(schedule))
        return 0;
    if (now - RateScheduleNext(schedule) > RATE_SCHEDULE_MAX_LAG) {
        RateScheduleStart(schedule, schedule.rate, now);
        schedule.sent = 1;
        return 1;
    }
    int64_t due = 0;
    while (RateScheduleNext(schedule) <= now) {
        ++schedule.sent;
        ++due;
        // A whole second's reports sent: the next second starts exactly one second later.
        if (schedule.sent == schedule.rate) {
            schedule.start += std::chrono::seconds(1);
            schedule.sent = 0;
        }
    }
    return due;
}
