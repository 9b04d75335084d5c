// The handheld's I/O register block (the 1 KiB from 0x04000000): register
// file, live registers, keypad, interrupts, DMA, timers and the serial port.
// Offsets are I/O offsets (address - 0x04000000), not masked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace armv4t {
class Bus;
}

namespace gba {

class GbaPpu;
class GbaApu;
class GbaSerialDevice;

// Interrupt bits of IE/IF.
enum GbaIrq : uint16_t {
  kIrqVBlank = 1u << 0,
  kIrqHBlank = 1u << 1,
  kIrqVCount = 1u << 2,
  kIrqTimer0 = 1u << 3,
  kIrqSerial = 1u << 7,
  kIrqDma0 = 1u << 8,
  kIrqKeypad = 1u << 12,
};

// Register offsets with meaning to the block.
namespace io_reg {
inline constexpr uint32_t kDispcnt = 0x000;
inline constexpr uint32_t kDispstat = 0x004;
inline constexpr uint32_t kVcount = 0x006;
inline constexpr uint32_t kSoundcntH = 0x082;
inline constexpr uint32_t kSoundbias = 0x088;
inline constexpr uint32_t kDmaBase = 0x0B0;    // + 12 per channel
inline constexpr uint32_t kTimerBase = 0x100;  // + 4 per timer
inline constexpr uint32_t kSiodata32 = 0x120;
inline constexpr uint32_t kSiocnt = 0x128;
inline constexpr uint32_t kKeyinput = 0x130;
inline constexpr uint32_t kKeycnt = 0x132;
inline constexpr uint32_t kRcnt = 0x134;
inline constexpr uint32_t kIe = 0x200;
inline constexpr uint32_t kIf = 0x202;
inline constexpr uint32_t kWaitcnt = 0x204;
inline constexpr uint32_t kIme = 0x208;
inline constexpr uint32_t kPostflg = 0x300;
inline constexpr uint32_t kHaltcnt = 0x301;
}  // namespace io_reg

inline constexpr size_t kIoRegisterBytes = 1024;
// Size of the block's snapshot body: the registers and counters, then the
// device timing (the devices' own time, the request line's rise, timer
// holds, the serial transfer, the owed DMA stall, waiting FIFO refills).
// An older body ends before the timing.
inline constexpr size_t kIoCounterBytes = 1169;
inline constexpr size_t kIoTimingBytes = 50;
inline constexpr size_t kIoStateBytes = kIoCounterBytes + kIoTimingBytes;

class GbaIo {
 public:
  GbaIo();
  ~GbaIo();
  GbaIo(const GbaIo&) = delete;
  GbaIo& operator=(const GbaIo&) = delete;

  void reset();

  // Register access.
  uint8_t read_u8(uint32_t offset);
  uint16_t read_u16(uint32_t offset);
  uint32_t read_u32(uint32_t offset);
  void write_u8(uint32_t offset, uint8_t value);
  void write_u16(uint32_t offset, uint16_t value, bool capture = false);
  void write_u16_captured(uint32_t offset, uint16_t value) { write_u16(offset, value, true); }
  void write_u32(uint32_t offset, uint32_t value);

  // Keypad: masks are 10 bits, active low (0 = pressed).
  void set_keys(uint16_t mask);
  void set_provider_keys(uint16_t mask);

  // Interrupts.
  bool irq_pending() const { return (ie() & if_flags()) != 0 && (ime() & 1) != 0; }
  void request_irq(uint16_t bits);
  // A DMA channel's interrupt, asked for where its transfer is charged: the
  // request rises at the transfer's end, past the stall owed for it.
  void request_dma_irq(uint32_t channel);
  // The request line to the CPU (IE & IF with IME on) passes a synchroniser:
  // the CPU sees a request kIrqSyncCycles after it rises and takes it at its
  // first instruction boundary from then (with the two-cycle entry, the
  // processor's documented least latency of five cycles). The handheld's
  // BL_IRQ cartridge measures it: a timer interrupt due at an instruction's
  // end is taken three 1-cycle instructions later.
  static constexpr uint32_t kIrqSyncCycles = 3;
  // Cycles from the clock, `lag` cycles past the devices' own time, until
  // the CPU sees the standing request; 0 when it does (or none stands).
  uint32_t irq_sync_left(uint64_t lag) const;
  // A DMA transfer holds the CPU for `cycles` from device time `from`.
  void hold_irq_sync(uint64_t from, uint32_t cycles);
  uint16_t ie() const { return reg16(io_reg::kIe); }
  uint16_t if_flags() const { return reg16(io_reg::kIf); }
  uint16_t ime() const { return reg16(io_reg::kIme) & 1; }
  uint16_t dispstat() const { return reg16(io_reg::kDispstat); }

  // Timers. With none running there is nothing to count and no wait kept
  // (a control change works the masks out again), so the step is one test.
  // A FIFO refill waiting to start counts down with them.
  void advance_timers(uint32_t n) {
    if (fifo_dma_waiting()) [[unlikely]] {
      advance_to_fifo_dma(n);
      return;
    }
    if (timers_running_) advance_running_timers(n);
  }
  // Cycles to the next overflow of any running timer, or to the start of a
  // waiting FIFO refill.
  uint32_t cycles_to_timer_event() const;
  // Cycles to the next overflow that something acts on at its moment: an
  // interrupt, a count-up timer after it that is itself seen, or a sound
  // FIFO; or the start of a FIFO refill. Other timers count on between
  // events and are exact when read.
  uint32_t cycles_to_seen_timer_event() const {
    const uint32_t t = timers_running_ ? cycles_to_seen_running_timer_event() : 0xFFFFFFFFu;
    return fifo_dma_waiting() ? min_fifo_dma_wait(t) : t;
  }
  // Bit i set: timer i's overflows are seen (see cycles_to_seen_timer_event).
  uint32_t timers_seen_at_overflow() const;
  // Timer i's counter as at the clock: the stored count moved on by the
  // device lag, without anything an overflow does.
  uint16_t live_timer_counter(uint32_t i) const;
  // Whether a read of [offset, offset + width) sees the registers as at the
  // clock without the devices running first: DISPSTAT, VCOUNT and the timer
  // counters are worked out from the lag, and the keypad does not lag.
  static bool read_as_at_clock(uint32_t offset, int width) {
    const uint32_t last = offset + uint32_t(width) - 1;
    return (offset >= io_reg::kDispstat && last <= io_reg::kVcount + 1) ||
           (offset >= io_reg::kTimerBase && last <= io_reg::kTimerBase + 0xF) ||
           (offset >= io_reg::kKeyinput && last <= io_reg::kKeyinput + 1);
  }

  // DMA.
  void run_dma_now(uint32_t channel);
  // Most lines have no channel armed: one look at the four controls here.
  void run_timed_dma(uint32_t mode) {  // 1 VBlank, 2 HBlank
    if (timed_dma_armed(mode)) run_armed_timed_dma(mode);
  }
  // Whether a channel is enabled with start timing `mode` (as above).
  bool timed_dma_armed(uint32_t mode) const {
    // CNT_H's high byte: enabled (bit 7) with the timing in bits 4-5.
    const uint32_t want = 0x80u | (mode << 4);
    bool armed = false;
    for (uint32_t c = 0; c < 4; ++c) armed |= (regs[io_reg::kDmaBase + 12 * c + 11] & 0xB0u) == want;
    return armed;
  }
  // Sound FIFO refill, channels 1 and 2; it takes the bus `behind` cycles
  // before the clock (see cpu_wait_for_transfer).
  void run_fifo_dma(uint32_t channel, uint32_t behind = 0);
  // A sound FIFO asks channel 1 (FIFO A) or 2 (FIFO B) for a refill; the
  // transfer takes the bus kFifoDmaStartCycles later (see fifo_dma_wait).
  void request_fifo_dma(uint32_t channel);
  // Cycles from the timer overflow that asks for a refill to its transfer
  // taking the bus; the CPU runs on meanwhile. The handheld's sound FIFO
  // cartridges show it: an overflow 4 cycles before a CPU access holds that
  // access for the whole transfer, one 3 cycles before lets it through.
  static constexpr uint32_t kFifoDmaStartCycles = 4;
  // Cycles a CPU access made at the access lead waits for the sound FIFO
  // refills that take the bus before it (due within the lead, not yet run
  // by the devices, which lag): the access sees the devices after them.
  uint32_t fifo_refill_hold() const;
  // Runs the sound FIFO refills already asked for that take the bus before
  // an I/O write at the access lead: the write must find their data in the
  // FIFO (a reset then empties it) and their source moved on. Their cycles
  // stay the CPU's stall, and the hold has timed the write after them.
  void run_refills_before_access();
  // A refill asked for but not begun when the sound unit is switched off
  // is dropped with the FIFOs it would fill: an unpowered unit asks for
  // nothing (the sound FIFO cartridges show it: one asked for a cycle
  // before the switch-off leaves the FIFO empty for the next overflow).
  void drop_fifo_requests_while_sound_off();
  // The cycles of a transfer, 2N + 2(n-1)S + xI: each side's units after the
  // first sequential, but non-sequential where one opens a 128 KiB block of
  // the cartridge; 4I when both sides are in the cartridge area, else 2I.
  // The directions are the sides' steps by sign (1 up, -1 down, 0 fixed).
  uint32_t dma_cost(uint32_t src, uint32_t dst, bool word, uint32_t count, int src_direction = 1,
                    int dst_direction = 1) const;
  // A sound FIFO transfer's source step by sign, from its control word.
  static int fifo_source_direction(uint16_t cnt_h);
  // A sound FIFO transfer of channel `c` (1 or 2) as it would run now:
  // where it reads and writes (its latches, else its registers; words) and
  // its cycles.
  uint32_t fifo_dma_cost(uint32_t c, uint32_t& src, uint32_t& dst) const;

  // Serial port.
  void advance_serial(uint32_t n);
  uint32_t cycles_to_serial_event() const {
    if (serial_device) return cycles_to_serial_device_event();
    if (!serial_active) return 0xFFFFFFFFu;
    return serial_countdown ? serial_countdown : 1;
  }
  void attach_serial_device(GbaSerialDevice* device);

  // Diagnostics.
  void report_unhandled(uint32_t offset, uint32_t value, uint8_t is_write, uint8_t size);
  uint64_t state_hash() const;
  int format_state(char* buffer, size_t size) const;

  // Snapshot body. load_state takes a section cursor with the members
  // `position` (next byte), `end` and `ok`; a refused body clears `ok` and
  // leaves both the block and the cursor position unchanged.
  void save_state(std::vector<uint8_t>& out) const;
  // Reads one body from [cur, end): the whole of it, or an older one that
  // is all of [cur, end). On success advances cur and returns true.
  bool load_state_bytes(const uint8_t*& cur, const uint8_t* end);
  template <class Cursor>
  void load_state(Cursor& cursor) {
    const uint8_t* cur = cursor.cur;
    if (!load_state_bytes(cur, cursor.end)) {
      cursor.ok = false;
      return;
    }
    cursor.cur = cur;
  }

  uint16_t reg16(uint32_t offset) const { return static_cast<uint16_t>(regs[offset] | regs[offset + 1] << 8); }
  uint32_t reg32(uint32_t offset) const {
    return static_cast<uint32_t>(reg16(offset)) | static_cast<uint32_t>(reg16(offset + 2)) << 16;
  }
  void store16(uint32_t offset, uint16_t v) {
    regs[offset] = static_cast<uint8_t>(v);
    regs[offset + 1] = static_cast<uint8_t>(v >> 8);
  }
  void store32(uint32_t offset, uint32_t v) {
    store16(offset, static_cast<uint16_t>(v));
    store16(offset + 2, static_cast<uint16_t>(v >> 16));
  }

  // When the request line last rose, in device time (device_cycles);
  // `up` as the last change of IE, IF or IME left it.
  struct IrqLine {
    bool up = false;
    uint64_t raised_at = 0;
    void reset() { *this = IrqLine{}; }
  };

  // Fields (order as the block keeps them).
  GbaSerialDevice* serial_device = nullptr;
  GbaPpu* ppu = nullptr;
  void* reserved = nullptr;
  armv4t::Bus* bus = nullptr;
  GbaApu* apu = nullptr;
  uint8_t regs[kIoRegisterBytes] = {};
  bool halted = false;
  uint16_t host_keys = 0x3FF;
  uint16_t provider_keys = 0x3FF;
  uint64_t io_unhandled = 0;
  uint64_t dma_runs[4] = {};
  uint64_t dma_units[4] = {};
  uint16_t timer_reload[4] = {};
  uint16_t timer_counter[4] = {};
  uint16_t timer_control[4] = {};
  uint32_t timer_prescale_acc[4] = {};
  // Device cycles a timer started (or changed) behind the clock lets pass
  // before it counts: they fell before the write. Never more than the lag.
  uint32_t timer_hold[4] = {};
  // A timer counts from this many cycles after the write that starts it:
  // read back, its count is the cycles from that write to the reading
  // access, less these (as the handheld's timer cartridges measure it).
  static constexpr uint32_t kTimerStartDelay = 2;
  uint32_t dma_src[4] = {};
  uint32_t dma_dst[4] = {};
  bool serial_active = false;
  uint32_t serial_countdown = 0;
  uint32_t dma_stall_cycles = 0;
  // Cycles of device time until the FIFO refill asked of channel 1 (index 0)
  // or 2 (index 1) takes the bus; 0: none asked for.
  uint32_t fifo_dma_wait[2] = {};
  // Cycles by which the devices run behind the clock: the time advance runs
  // them in batches. Registers that count time read as at the clock, and a
  // timer or transfer started now starts at the clock, whatever the lag.
  // The runtime points it at its pending count; nothing lags without one.
  const uint64_t* device_lag = &kNoDeviceLag;
  static constexpr uint64_t kNoDeviceLag = 0;
  // Cycles from the clock to the access being made: code timed by the
  // prefetch buffer makes its data accesses after its opcode fetch, and an
  // I/O access there sees the devices as at that cycle.
  uint32_t access_lead = 0;
  // The I/O accesses one instruction makes at one clock and access lead (a
  // block transfer's registers, a swap's write after its read): each comes
  // the cycle of the one before later (an I/O access takes one).
  struct AccessSequence {
    uint64_t clock = ~0ull;
    uint32_t lead = 0;
    uint32_t next = 0;  // cycles past the lead of the next access of the same instruction
    // A DMA's accesses, at leads of their own, are no instruction's.
    uint32_t transfers = 0;
    // Cycles past `lead` of an access at `now` and `lead`.
    uint32_t place(uint64_t now, uint32_t at_lead) {
      if (transfers != 0) return 0;
      if (now != clock || at_lead != lead) {
        clock = now;
        lead = at_lead;
        next = 0;
      }
      return next++;
    }
  };
  AccessSequence access_sequence;
  // The devices' own time: every cycle they have run since the reset.
  uint64_t device_cycles = 0;
  IrqLine irq_line;
  // Requests an acknowledgement written to IF took before the devices made
  // them: due within the write's lead, at or before its cycle (`until`,
  // device time), they are dropped where the devices raise them. Transient:
  // a snapshot brings the devices past it first.
  struct IfAckedAhead {
    uint16_t bits = 0;
    uint64_t until = 0;
  };
  IfAckedAhead if_acked_ahead;
  // Device time in which a DMA transfer held the CPU: the synchroniser
  // stands still there (the handheld takes a request that rose inside a
  // transfer its full synchronisation after the transfer's end). Transient,
  // as if_acked_ahead: a stall is paid before a snapshot is taken.
  struct IrqSyncHold {
    uint64_t from = 0;
    uint64_t until = 0;
  };
  IrqSyncHold irq_sync_hold;
  // Where the CPU's bus work ends in the cycles the devices are being run
  // through. For a run that follows an instruction the time advance sets
  // `internal`, the internal cycles that end it (they end at the clock), and
  // `access`, the bus access just before them (0: none known); a timed load
  // tells its access here as it runs. For each step of a run it sets
  // `after_step`, the run's cycles after the step.
  struct CpuIdleTail {
    uint32_t internal = 0;
    uint32_t access = 0;
    uint32_t after_step = 0;
  };
  CpuIdleTail cpu_tail;
  // The cycles the CPU waits for a transfer of `cost` cycles that becomes
  // due `behind` cycles before the clock. The CPU does not use the bus in an
  // internal cycle: a transfer due in the internal cycles that end the
  // instruction takes the bus at once, and one due inside the access before
  // them at its end; either overlaps what is left of those cycles, and the
  // CPU waits only from its next access on. The first transfer there uses
  // the overlap up.
  uint32_t cpu_wait_for_transfer(uint32_t cost, uint32_t behind) {
    const uint32_t idle = cpu_tail.internal;
    if (idle == 0 || behind == 0) return cost;
    // Due before the access began (or as it began: the transfer has the bus
    // first) it holds the rest of the instruction.
    if (behind > idle && behind >= idle + cpu_tail.access) return cost;
    cpu_tail.internal = 0;
    const uint32_t overlap = behind < idle ? behind : idle;
    return cost > overlap ? cost - overlap : 0;
  }

 private:
  // Notes a change of IE, IF or IME made `ahead` cycles past the devices'
  // own time: a rise of the request line starts its synchronisation there.
  void note_irq_line(uint64_t ahead);
  // Where a request rising at device time `at` starts its synchronisation.
  uint64_t sync_start(uint64_t at) const;
  // IF written with 1s in `bits`: they are cleared as at the write's cycle,
  // those the devices make within its lead included.
  void acknowledge_irqs(uint16_t bits);
  // `bits` less those acknowledged ahead of a request at device time `at`.
  uint16_t not_acked_ahead(uint16_t bits, uint64_t at);
  // The requests the devices make within `lag` cycles, not yet run.
  uint16_t requests_within(uint32_t lag) const;
  void write_dma_control(uint32_t channel, uint16_t value);
  void write_timer_control(uint32_t timer, uint16_t value);
  void write_serial_control(uint16_t value);
  void update_keypad();
  void timer_fifo_step(uint32_t timer);
  void advance_running_timers(uint32_t n);
  // Overflows of running timer j in the first h cycles of a step from the
  // state now, a count-up timer's through its chain.
  uint32_t overflows_in_first(uint32_t j, uint32_t h) const;
  // Timer i counting `ticks` that reach its overflow, each overflow acted
  // on; returns how many there were.
  [[gnu::noinline]] uint32_t count_overflowing(uint32_t i, uint16_t control, uint32_t ticks);
  uint32_t cycles_to_seen_running_timer_event() const;
  void run_armed_timed_dma(uint32_t mode);
  bool fifo_dma_waiting() const { return (fifo_dma_wait[0] | fifo_dma_wait[1]) != 0; }
  // advance_timers while a refill waits: the timers to its start, then it.
  void advance_to_fifo_dma(uint32_t n);
  uint32_t min_fifo_dma_wait(uint32_t t) const {
    for (uint32_t w : fifo_dma_wait)
      if (w != 0 && w < t) t = w;
    return t;
  }
  // Bit c - 1 set: channel c's refill starts at the end of the step that
  // runs (its wait is 0 then, and an overflow there asks for no other).
  uint8_t fifo_dma_starting_ = 0;
  uint32_t cycles_to_timer_overflow(uint32_t timers) const;
  uint32_t seen_timers() const;  // timers_seen_at_overflow, inline in the timer unit
  // Works out the two masks below again after a timer control changes.
  void timer_controls_changed();
  // Running timers, and those of them whose overflows an interrupt or a
  // count-up timer with an interrupt acts on (the sound FIFOs are added
  // where they are used, as the sound unit may be attached later).
  uint8_t timers_running_ = 0;
  uint8_t timers_irq_seen_ = 0;
  // The seen timers' wait as last worked out, and for which timers
  // (kNoSeenWait: none kept). Only the timer code moves the counters, so the
  // wait stays exact between overflows.
  static constexpr uint32_t kNoSeenWait = 0xFFFFFFFFu;
  mutable uint32_t seen_wait_ = 0;
  mutable uint32_t seen_wait_timers_ = kNoSeenWait;
  uint32_t cycles_to_serial_device_event() const;
  bool serial_range(uint32_t offset) const {
    return (offset >= 0x120 && offset <= 0x12B) || offset == 0x134 || offset == 0x135;
  }
  struct PictureUnitPosition {
    uint32_t line, dot, vcount;
  };
  PictureUnitPosition live_ppu_position() const;
  uint16_t live_dispstat() const;
  uint16_t live_vcount() const;
  // IF as at the lag: the requests the devices make within it, which they
  // have not run yet, with those they made (live_if_flags), by device.
  uint16_t live_if_flags() const;
  // A transfer without a link device that ends within `lag` cycles (or the
  // lag): a read sees its end (SIOCNT's start bit clear, the data all ones)
  // and its request.
  bool serial_ends_within(uint32_t lag) const { return serial_active && !serial_device && serial_countdown <= lag; }
  bool serial_ends_within_lag() const { return serial_ends_within(lag_cycles()); }
  uint16_t timer_requests_within(uint32_t lag) const;
  uint32_t first_timer_overflow(uint32_t i) const;
  uint16_t ppu_requests_within(uint32_t lag) const;
  // The requests of the channels enabled with start timing `mode` (1
  // VBlank, 2 HBlank) and their interrupt on.
  uint16_t timed_dma_requests(uint32_t mode) const {
    uint16_t v = 0;
    for (uint32_t c = 0; c < 4; ++c) {
      const uint16_t cnt_h = reg16(io_reg::kDmaBase + 12 * c + 10);
      if ((cnt_h & 0xF000) == (0xC000 | (mode << 12))) v |= static_cast<uint16_t>(kIrqDma0 << c);
    }
    return v;
  }
  uint32_t lag_cycles() const {
    const uint64_t lag = *device_lag + access_lead;
    return lag > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(lag);
  }
};

}  // namespace gba
