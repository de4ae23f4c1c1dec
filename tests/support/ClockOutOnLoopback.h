// A loopback output port "Out" (index 0) that records what players send with the moment each message
// was due, and a stepped clock, for tests of the MIDI clock the players send.
#pragma once

#include <cstdint>
#include <vector>

#include "support/LoopbackPorts.h"
#include "support/SteppedClock.h"

namespace testsupport {

class ClockOutTest : public LoopbackPortsTest {
protected:
    void SetUp() override { openLoopbackPort("Out", "clockout"); }
    // What the port got, due times counted from the stepped clock's origin (dueNow stays 0).
    struct Got {
        std::vector<uint8_t> bytes;
        int64_t due;
    };
    std::vector<Got> sent() const {
        std::vector<Got> out;
        for (const auto& s : backend->sent("Out"))
            out.push_back(Got{s.bytes, s.due == platform::dueNow ? -1 : int64_t(s.due) - int64_t(testsupport::SteppedClock::origin)});
        return out;
    }
    static std::vector<Got> only(const std::vector<Got>& all, uint8_t status) {
        std::vector<Got> out;
        for (const Got& g : all)
            if (!g.bytes.empty() && g.bytes[0] == status) out.push_back(g);
        return out;
    }
    static size_t indexOf(const std::vector<Got>& all, uint8_t status) {
        for (size_t i = 0; i < all.size(); ++i)
            if (!all[i].bytes.empty() && all[i].bytes[0] == status) return i;
        return all.size();
    }

    testsupport::SteppedClock clock{testsupport::SteppedClock::Moments::exact};
};

}  // namespace testsupport
