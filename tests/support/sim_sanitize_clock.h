// The sanitize runner's clock on a simulated machine: waiting moves the machine's clock on, so a
// firmware operation of an hour is followed in no time.
#pragma once

#include <functional>

#include "disklib/sanitize.h"
#include "sim/sim_machine.h"

namespace zeltest {

class SimSanitizeClock final : public zel_disklib::SanitizeClock {
  public:
    explicit SimSanitizeClock(sim::SimMachine& machine) : m_machine(machine) {}
    double Now() override { return m_machine.ClockSeconds(); }
    bool Wait(double seconds) override {
        ++waits;
        if (beforeWait && !beforeWait(waits))
            return false;
        m_machine.AdvanceClock(seconds);
        return true;
    }

    int waits = 0;
    /// Called before every wait with the number of waits so far; false gives the waiting up.
    std::function<bool(int)> beforeWait;

  private:
    sim::SimMachine& m_machine;
};

}  // namespace zeltest
