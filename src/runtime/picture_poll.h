// The phases of the picture unit a wait loop that polls VCOUNT or DISPSTAT
// sleeps through. Such a loop at rest (its passes leave the machine as they
// found it, reading the same value) is skipped up to the picture unit's next
// phase, where the value it reads may change. Where the loop is a read at
// its head, data operations and a branch back to the head, the value it
// would read in each phase ahead is known (the picture unit's registers are
// a function of time), and so is what its pass does with it: the passes of
// every phase ahead in which it would stay at rest are skipped at once,
// up to the first phase that would end it (or `horizon`).
#pragma once

#include <cstdint>

struct PicturePollRest {
  uint64_t passes = 0;  // passes skipped
  uint8_t reg = 0;      // the register the loop reads into
  uint32_t value = 0;   // what the last of those passes read
};

// For the wait loop at `head` at rest at the clock (as runtime_idle_backedge
// measures it: `period` cycles a pass, the machine's registers those at the
// measurement, the phase it reads in begun at least a pass ago), with the
// next phase `first` cycles away and nothing else due for `horizon` cycles:
// true, with the passes to skip and the value the last of them read, when
// the loop stays at rest past `first`. `line_only`: the loop reads VCOUNT
// alone, which changes only where a line begins.
bool runtime_picture_poll_rest(uint32_t head, uint64_t period, int64_t first, int64_t horizon, bool line_only,
                               PicturePollRest& rest);
