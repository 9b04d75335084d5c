// The short forms of an emitted body: the line groups that every
// instruction repeats (its frame, its end, a batched run's way out, a
// resume case) written as one word each that the overlay header defines
// with the same statements. The text then grows with the guest code rather
// than with the frame around each instruction.
#pragma once

#include <string>

namespace armv4t {

// `body` with every group of the shapes below in its short form; a line
// that is not wholly of one shape, or that follows an unbraced `if` or
// `else`, stays as it is.
//   g_cpu.R[15] = PC; if (runtime_poll_stops()) return;      OVERLAY_FRAME(PC);
//   ... then uint32_t _cyc_H = OFF; and the buffer's fetch    OVERLAY_STEP(H, OFF, ON, AT, FORM);
//   g_cpu.R[15] = PC; runtime_tick(C);                        OVERLAY_NEXT(PC, C);
//   overlay_batch_tick(_owed); g_cpu.R[15] = PC; runtime_tick(C);
//                                                             OVERLAY_BATCH_LEAVE(_owed, PC, C);
//   the same after *g_ovl->memory->activity += _act;          OVERLAY_BATCH_LEAVE_COUNTED(_act, _owed, PC, C);
//   case 0xHu: goto L_H;                                      OVERLAY_RESUME(H);
// and further single lines of the buffer's timing, a batched run's test of
// the next event, each wait of the live table (OVERLAY_WAIT) and a second
// copy of an instruction's disassembly (dropped); a batched run's register
// stores at a way out share one line.
std::string with_short_forms(const std::string& body);

}  // namespace armv4t
