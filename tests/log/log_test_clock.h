#pragma once

#include <memory>

#include "log/date_time_format.h"

namespace ats::log::test {

/// A clock the test sets by hand; the logs it is given read it at each record.
class ManualClock {
public:
    explicit ManualClock(LocalTime start = {2008, 3, 14, 9, 15, 30, 250})
        : now_(std::make_shared<LocalTime>(start)) {}
    void Set(const LocalTime& time) { *now_ = time; }
    Clock AsClock() const {
        return [now = now_] { return *now; };
    }

private:
    std::shared_ptr<LocalTime> now_;
};

}  // namespace ats::log::test
