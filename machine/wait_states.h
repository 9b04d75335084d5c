// Wait-state tables of the guest memory areas and the cartridge prefetch
// buffer. Generated code reads the live table `g_runtime_waits` directly, so
// the field names and layout are fixed.
#pragma once

#include <cstdint>

namespace gba {

class GbaBus;

// Whether `address` is the first of a 128 KiB block of the cartridge, where
// the cartridge bus starts afresh: a fetch there is non-sequential.
inline bool opens_cartridge_block(uint32_t address) { return (address >> 24) - 8u < 6u && (address & 0x1FFFFu) == 0; }

// How many halfwords the prefetch buffer fetches after its first while a data
// access of x cycles runs, with s wait cycles a sequential fetch (at most 7,
// the buffer's room): the smallest m with s + 1 + m * s >= x, for s below
// kPrefetchWaits and x below kPrefetchLengths. Translated code works the
// correction out from the same table.
inline constexpr uint32_t kPrefetchWaits = 16;
inline constexpr uint32_t kPrefetchLengths = 64;
constexpr uint32_t prefetch_steps_rule(int32_t x, int32_t s) {
  uint32_t m = 0;
  while (m < 7 && s + 1 + int32_t(m) * s < x) ++m;
  return m;
}
struct PrefetchSteps {
  uint8_t more[kPrefetchWaits][kPrefetchLengths];
};
constexpr PrefetchSteps make_prefetch_steps() {
  PrefetchSteps table{};
  for (uint32_t s = 0; s < kPrefetchWaits; ++s)
    for (uint32_t x = 0; x < kPrefetchLengths; ++x)
      table.more[s][x] = uint8_t(prefetch_steps_rule(int32_t(x), int32_t(s)));
  return table;
}
inline constexpr PrefetchSteps kPrefetchSteps = make_prefetch_steps();

// The cartridge prefetch buffer (WAITCNT bit 14) as a function of machine
// time: while the CPU leaves the cartridge bus free (internal cycles,
// accesses elsewhere, opcodes it takes from the buffer) the buffer fetches
// the halfwords after the code, one per sequential access, up to eight.
// The state is worked out lazily, up to the time of the next cartridge
// access, so code outside the cartridge never touches it.
struct CartridgePrefetch {
  static constexpr uint32_t kRoom = 8;  // halfwords the buffer holds
  uint64_t clock;                       // machine time the fields below are worked out to
  uint32_t head;                        // the halfword being fetched (the next one, when full)
  uint32_t bus_next;                    // stopped: what follows the cartridge bus's last access (kAnyNext: not
                                        // known); running: head while the buffer's run of fetches goes on
                                        // into it at `clock` (kAnyNext: it does not)
  uint32_t count;                       // halfwords held, those just below head
  uint32_t left;                        // cycles left of the fetch of head; 0 while not fetching
  uint32_t running;                     // fetching or holding since the code's last miss
  uint32_t after_store;                 // the last timed instruction ended in a write or a multiply
  static constexpr uint32_t kAnyNext = 0xFFFFFFFFu;
  void reset() { *this = CartridgePrefetch{0, 0, kAnyNext, 0, 0, 0, 0}; }
};

struct WaitStateTable {
  uint8_t n16[16];            // non-sequential 8/16-bit waits, by address bits 24-27
  uint8_t s16[16];            // sequential 8/16-bit waits
  uint8_t n32[16];            // non-sequential 32-bit waits
  uint8_t s32[16];            // sequential 32-bit waits
  uint32_t prefetch_enabled;  // WAITCNT bit 14
  uint32_t prefetch_head;     // address just past the last buffered halfword
  CartridgePrefetch buffer;   // the timed buffer (after the fields generated code reads)

  // Values of WAITCNT 0 and memory control 0x0D000020.
  void reset();
  // Rebuilds entries 8-15 and the prefetch flag from a WAITCNT value.
  void apply_waitcnt(uint16_t value);
  // Rebuilds the EWRAM entries; false when bits 24-27 are all set (ignored).
  bool apply_memory_control(uint32_t value);

  // Inline: the interpreter asks these for every instruction. A sequential
  // access (a block transfer's, a DMA's) that opens a 128 KiB block of the
  // cartridge is non-sequential, as the handheld forces there.
  int32_t access_cycles(uint32_t address, int width, bool sequential) const {
    if (address > 0x0FFFFFFF) return 1;
    const uint32_t r = address >> 24;
    if (r >= 14) return n16[r] + 1;
    if (sequential && opens_cartridge_block(address)) [[unlikely]]
      sequential = false;
    if (width == 4) return (sequential ? s32[r] : n32[r]) + 1;
    return (sequential ? s16[r] : n16[r]) + 1;
  }
  // The waits of an opcode fetch at `address`.
  int32_t wait_cycles(uint32_t address, bool halfword, bool sequential) const {
    const uint32_t r = address >> 24;
    if (r > 15) return 0;
    if (sequential && opens_cartridge_block(address)) sequential = false;
    if (sequential) return halfword ? s16[r] : s32[r];
    return halfword ? n16[r] : n32[r];
  }
  // ---- the timed buffer

  // Whether an opcode fetch at `address` goes through the buffer: it is on
  // and the address is in the cartridge area.
  bool buffer_times(uint32_t address) const { return prefetch_enabled != 0 && (address >> 24) - 8u < 6u; }
  // Cycles of the opcode fetch of `address` (a halfword, or with `word` the
  // ARM opcode's two) made at machine time `now`; `sequential` is the CPU's
  // view, which counts where the buffer neither holds nor fetches it.
  uint32_t buffer_fetch(uint64_t now, uint32_t address, bool word, bool sequential) {
    return buffer_fetch_opcode<&WaitStateTable::buffer_fetch_half>(now, address, word, sequential);
  }
  // buffer_fetch() with the common fetches decided in a few compares: the
  // buffer holds the halfword, fetches it, or the CPU's access goes on
  // from it. Everything else takes the general form.
  [[gnu::always_inline]] uint32_t buffer_fetch_fast(uint64_t now, uint32_t address, bool word, bool sequential) {
    return buffer_fetch_opcode<&WaitStateTable::buffer_fetch_half_fast>(now, address, word, sequential);
  }
  // buffer_fetch_fast() for an instruction's own opcode fetch, which is
  // never a branch target (translated code times the refill apart).
  [[gnu::always_inline]] uint32_t buffer_fetch_own_fast(uint64_t now, uint32_t address, bool word, bool sequential) {
    return buffer_fetch_opcode<&WaitStateTable::buffer_fetch_half_fast, false>(now, address, word, sequential);
  }
  // buffer_fetch_own_fast() with the cases code spends most of its time in
  // decided for the whole opcode at once, in closed form: the CPU's access
  // at the buffer's head at the cycle its last ended (the buffer's fetch of
  // it not begun), and an opcode the buffer holds whole. No 128 KiB block
  // opens at the opcode or the halfword after it.
  [[gnu::always_inline]] uint32_t buffer_fetch_own(uint64_t now, uint32_t address, bool word, bool sequential) {
    uint32_t cost;
    if (buffer_fetch_own_closed(now, address, word, sequential, cost)) [[likely]]
      return cost;
    return buffer_fetch_own_general(now, address, word, sequential);
  }
  // An executed instruction's own fetch: sequential unless the one before
  // ended in a write or a multiply; `then_new` is this one's note for the
  // next, set after the fetch (which reads the last).
  [[gnu::always_inline]] uint32_t buffer_fetch_step(uint64_t now, uint32_t address, bool word, bool then_new) {
    const uint32_t cycles = buffer_fetch_own(now, address, word, buffer.after_store == 0);
    buffer.after_store = then_new ? 1 : 0;
    return cycles;
  }
  // The closed forms of buffer_fetch_own(): true with the cycles in `cost`
  // where one decides the fetch, else false with the state untouched.
  [[gnu::always_inline]] bool buffer_fetch_own_closed(uint64_t now, uint32_t address, bool word, bool sequential,
                                                      uint32_t& cost) {
    if (buffer_fetch_own_at_head(now, address, word, sequential, cost)) [[likely]]
      return true;
    if (buffer_fetch_own_in_flight(now, address, word, sequential, cost) ||
        buffer_fetch_own_stopped(now, address, word, sequential, cost))
      return true;
    cost = 1;
    return buffer_fetch_own_held(now, address, word, sequential);
  }
  // The CPU's access at the buffer's head with the buffer's fetch of it not
  // done by `now`: it waits for the rest of a fetch begun and served to it
  // (an instruction's own fetch, or a new one from the first halfword),
  // else makes its own access after it; an ARM opcode's second half goes on
  // from there. No 128 KiB block opens at the opcode or after it.
  [[gnu::always_inline]] bool buffer_fetch_own_in_flight(uint64_t now, uint32_t address, bool word, bool sequential,
                                                         uint32_t& cost) {
    CartridgePrefetch& b = buffer;
    const uint64_t n = now - b.clock;
    const uint32_t bytes = 2u << word;
    if (!b.running || address != b.head || b.left == 0 || n >= b.left || ((address + bytes) & 0x1FFFFu) <= bytes)
      return false;
    const uint32_t r = (address >> 24) & 15u;
    const uint32_t s = uint32_t(s16[r]) + 1;
    const uint32_t rest = b.left - uint32_t(n);
    const bool begun = rest < s;
    uint32_t next;
    if ((sequential || b.count == 0) && begun) {
      cost = rest, next = address + 2;
    } else {
      const bool goes_on = n == 0 && address == b.bus_next && !begun;
      cost = (begun ? rest : 0) + (goes_on || sequential ? s : uint32_t(n16[r]) + 1);
      next = goes_on ? address + 2 : CartridgePrefetch::kAnyNext;
    }
    if (word) {
      cost += s;
      next = next == address + 2 ? address + 4 : CartridgePrefetch::kAnyNext;
    }
    b.count = 0;
    b.head = address + bytes;
    b.left = s;
    b.clock = now + cost;
    b.bus_next = next;
    return true;
  }
  // A stopped buffer (as after a cartridge data access): the CPU's own
  // access, sequential only where the bus's last one ended just before it;
  // the buffer goes on from the halfword after the opcode.
  [[gnu::always_inline]] bool buffer_fetch_own_stopped(uint64_t now, uint32_t address, bool word, bool sequential,
                                                       uint32_t& cost) {
    CartridgePrefetch& b = buffer;
    const uint32_t bytes = 2u << word;
    if (b.running || b.left != 0 || ((now - b.clock) >> 32) != 0 || ((address + bytes) & 0x1FFFFu) <= bytes)
      return false;
    const uint32_t r = (address >> 24) & 15u;
    const uint32_t s = uint32_t(s16[r]) + 1;
    const bool goes_on = b.bus_next == CartridgePrefetch::kAnyNext || b.bus_next == address;
    cost = (sequential && goes_on ? s : uint32_t(n16[r]) + 1) + (word ? s : 0);
    b.running = 1;
    b.count = 0;
    b.head = address + bytes;
    b.left = s;
    b.clock = now + cost;
    b.bus_next = CartridgePrefetch::kAnyNext;
    return true;
  }
  // The first of them: the CPU's access at the buffer's head.
  [[gnu::always_inline]] bool buffer_fetch_own_at_head(uint64_t now, uint32_t address, bool word, bool sequential,
                                                       uint32_t& cost) {
    CartridgePrefetch& b = buffer;
    if (now != b.clock || address != b.head) return false;
    // (The waits read only once the clock and the address agree: a held
    // opcode leaves here at the first compare.)
    const uint32_t bytes = 2u << word;
    const uint32_t s = uint32_t(s16[(address >> 24) & 15u]) + 1;
    if (b.left == s && sequential && b.running && ((address + bytes) & 0x1FFFFu) > bytes) [[likely]] {
      cost = s << word;
      b.bus_next = address == b.bus_next ? address + bytes : CartridgePrefetch::kAnyNext;
      b.count = 0;
      b.head = address + bytes;
      b.clock = now + cost;
      return true;
    }
    return false;
  }
  // The held opcode of buffer_fetch_own_closed() (a cycle), the buffer
  // brought to `now` and, for a word, to the cycle after it, where the
  // second half is taken; false, the state untouched, where anything else
  // may be.
  [[gnu::always_inline]] bool buffer_fetch_own_held(uint64_t now, uint32_t address, bool word, bool sequential) {
    CartridgePrefetch& b = buffer;
    const uint64_t n = now - b.clock;
    uint32_t head = b.head, count = b.count, left = b.left;
    const uint32_t off = address - (head - 2 * count);
    // What is held and fetched by the cycle after the opcode lies within 18
    // bytes of head: with head at least 20 bytes into its 128 KiB block and
    // 52 short of its end no block opens there, nor at the opcode. (A gap
    // of 2^32 cycles or more, a clock set back or wrapping, is the general
    // form's.)
    if (b.running && (n >> 32) == 0 && (sequential || off == 0) && (head & 0x1FFFFu) - 20u < 0x20000u - 72u)
        [[likely]] {
      // The buffer's fetches go on at head's sequential waits; those that
      // end by `now` as buffer_complete() works them out.
      const uint32_t s = uint32_t(s16[(head >> 24) & 15u]) + 1;
      if (left != 0) {
        if (uint32_t(n) >= left)
          buffer_ends_in_block(uint32_t(n), s, head, count, left);
        else
          left -= uint32_t(n);
      }
      if (off < 2 * count) {
        // The first halfword taken: those after it stay held.
        count = (head - address) / 2 - 1;
        uint64_t clock = now;
        bool taken = true;
        if (word) {
          // The second, a cycle on: held, or the fetch of it ends then.
          // (A fetch that ends there goes on into the next halfword, or
          // the buffer fills.)
          taken = count != 0 || left == 1;
          if (left == 1) {
            head += 2, left = count + 1 >= CartridgePrefetch::kRoom ? 0 : s;
          } else {
            left -= left != 0;
            count -= 1;
          }
          clock = now + 1;
        }
        if (taken) [[likely]] {
          b.head = head;
          b.count = count;
          b.left = left;
          b.clock = clock;
          b.bus_next = CartridgePrefetch::kAnyNext;
          return true;
        }
      }
    }
    return false;
  }
  // The fetches a running buffer ends `n` cycles on, `left` (not 0) the
  // cycles left of the one under way and `s` each next one's, where no
  // 128 KiB block opens before it fills: as buffer_complete() works them out,
  // on `head`, `count` and `left`.
  [[gnu::always_inline]] static void buffer_ends_in_block(uint32_t n, uint32_t s, uint32_t& head, uint32_t& count,
                                                          uint32_t& left) {
    const uint32_t room = count < CartridgePrefetch::kRoom ? CartridgePrefetch::kRoom - count : 1;
    const uint32_t m = n - left;
    if (m >= s * (room - 1)) {
      head += 2 * room, count += room, left = 0;
    } else {
      const uint32_t more = m / s + 1;
      head += 2 * more, count += more, left = s * more - m;
    }
  }
  // The refill's two fetches in the general form. (Out of line: rare.)
  [[gnu::noinline]] uint32_t buffer_refill_general(uint64_t now, uint32_t target, bool word) {
    const uint32_t first = buffer_fetch_fast(now, target, word, false);
    return first + buffer_fetch_fast(now + first, target + (word ? 4u : 2u), word, true);
  }
  // (Out of line: rare.)
  [[gnu::noinline]] uint32_t buffer_fetch_own_general(uint64_t now, uint32_t address, bool word, bool sequential) {
    return buffer_fetch_own_fast(now, address, word, sequential);
  }
  // The refill after a branch to `target` (see buffer_fetch()): its opcode
  // and the one after it, at `now`. Decided in closed form where the
  // target is the CPU's own access (the buffer neither holds it nor fetches
  // it for the branch) and no 128 KiB block opens in the halfwords taken.
  [[gnu::always_inline]] uint32_t buffer_refill(uint64_t now, uint32_t target, bool word) {
    uint32_t cost;
    if (buffer_refill_closed(now, target, word, cost)) [[likely]]
      return cost;
    return buffer_refill_general(now, target, word);
  }
  // The closed form of buffer_refill(): true with the cycles in `cost`
  // where it decides the refill, else false with the state untouched.
  [[gnu::always_inline]] bool buffer_refill_closed(uint64_t now, uint32_t target, bool word, uint32_t& cost) {
    const CartridgePrefetch& b = buffer;
    const uint32_t halves = word ? 4u : 2u;
    uint64_t n = now - b.clock;
    uint32_t head = b.head, count = b.count, in_flight = b.left;
    // Fetches the buffer ends by `now` within its 128 KiB block, as
    // buffer_complete() works them out (the branch comes after them).
    const bool ended = b.running && now >= b.clock && in_flight != 0 && n >= in_flight && (n >> 32) == 0;
    if (ended) {
      const uint32_t room = count < CartridgePrefetch::kRoom ? CartridgePrefetch::kRoom - count : 1;
      if ((head & 0x1FFFFu) + 2 * room >= 0x20000u) return false;
      buffer_ends_in_block(uint32_t(n), uint32_t(s16[(head >> 24) & 15u]) + 1, head, count, in_flight);
      n = 0;
    }
    if (b.running && now >= b.clock && ((target + 2 * halves) & 0x1FFFFu) > 2 * halves &&
        (in_flight == 0 || n < in_flight)) [[likely]] {
      const uint32_t left = in_flight == 0 ? 0 : in_flight - uint32_t(n);
      const bool begun = left != 0 && left < buffer_step(head);
      // Not the first halfword held, nor with none held the one in flight.
      if (target != head - 2 * count || (count == 0 && !begun)) {
        const uint32_t s = uint32_t(s16[(target >> 24) & 15u]) + 1;
        // (A run of fetches goes on into the target only at the cycle the
        // last ended, before any of the buffer's own end.)
        const bool goes_on = !ended && n == 0 && target == b.bus_next && !begun;
        const uint32_t first = (begun ? left : 0) + (goes_on ? s : uint32_t(n16[(target >> 24) & 15u]) + 1);
        cost = first + (halves - 1) * s;
        CartridgePrefetch& w = buffer;
        w.head = target + 2 * halves;
        w.bus_next = goes_on ? w.head : CartridgePrefetch::kAnyNext;
        w.count = 0;
        w.left = s;
        w.clock = now + cost;
        return true;
      }
    }
    return false;
  }
  // A cartridge data access of `width` bytes at `address` made at `now`:
  // it waits for a fetch the buffer has begun (prefetcher_full_arm_2: a
  // load from the cartridge just after the buffer set out again), then the
  // buffer stops and drops what it holds. Returns the cycles waited.
  uint32_t buffer_data_access(uint64_t now, uint32_t address, uint32_t width) {
    buffer_advance(now);
    CartridgePrefetch& b = buffer;
    const uint32_t busy = b.running && b.left != 0 && b.left < buffer_step(b.head) ? b.left : 0;
    b.running = 0;
    b.count = 0;
    b.left = 0;
    b.bus_next = address + width;
    return busy;
  }
  // Brings the buffer to `now`.
  void buffer_advance(uint64_t now) {
    CartridgePrefetch& b = buffer;
    if (now <= b.clock) {
      // A clock set back (a state load, a reset) starts the buffer afresh.
      if (b.clock - now > (uint64_t(1) << 32)) b.reset(), b.clock = now;
      return;
    }
    const uint64_t n = now - b.clock;
    b.clock = now;
    if (n < b.left) {
      b.left -= uint32_t(n);
      return;
    }
    if (b.left != 0) buffer_complete(n - b.left);
  }

 private:
  // An opcode fetch by halfwords through `Half` (the general or the fast
  // form): both halves held, the buffer hands the word over in one cycle.
  template <uint32_t (WaitStateTable::*Half)(uint64_t, uint32_t, bool, bool&), bool kMayBeTarget = true>
  [[gnu::always_inline]] uint32_t buffer_fetch_opcode(uint64_t now, uint32_t address, bool word, bool sequential) {
    bool hit = false;
    uint32_t cost = (this->*Half)(now, address, sequential, hit);
    if (word) {
      bool second_hit = false;
      const uint32_t second = (this->*Half)(now + cost, address + 2, true, second_hit);
      if (!second_hit) cost += second;
      hit = hit && second_hit;
    }
    // An ARM branch target served whole by the buffer (out of line: rare).
    if (kMayBeTarget && !sequential && word && hit) [[unlikely]]
      buffer_end_run_at_refill();
    return cost;
  }
  // A branch to ARM code held by a buffer that stopped full takes the
  // refill (the target word and the one after it) from it and nothing more:
  // the rest is dropped, and the fetch after the refill is a new access
  // (unsafe_prefetcher_branch_thumb_arm_2: a BX from Thumb code into the
  // full buffer, two words in a cycle each, the third a first access). A
  // Thumb branch into it goes on taking what it holds (prefetcher_full_
  // thumb: a branch to the first halfword held, then two more from it).
  // (A new access that follows a store is no branch target; a buffer that
  // stopped full fetches nothing.)
  [[gnu::noinline, gnu::cold]] void buffer_end_run_at_refill() {
    CartridgePrefetch& b = buffer;
    constexpr uint32_t kRefillWord = 2;  // halfwords of the word after the target
    if (b.after_store != 0 || b.left != 0 || b.count <= kRefillWord) return;
    b.head -= 2 * (b.count - kRefillWord);
    b.count = kRefillWord;
  }
  // The fetch of head has ended with `n` cycles to spare: the buffer goes on
  // one sequential fetch after another until it is full. Worked out in one
  // step unless a 128 KiB block opens (a longer fetch) before it fills.
  void buffer_complete(uint64_t n) {
    CartridgePrefetch& b = buffer;
    const uint32_t room = b.count < CartridgePrefetch::kRoom ? CartridgePrefetch::kRoom - b.count : 1;
    if ((b.head & 0x1FFFFu) + 2 * room >= 0x20000u) [[unlikely]] {
      buffer_complete_across_blocks(n);
      return;
    }
    const uint32_t s = uint32_t(s16[(b.head >> 24) & 15u]) + 1;
    if (n >= uint64_t(s) * (room - 1)) {
      b.head += 2 * room;
      b.count += room;
      b.left = 0;
      return;
    }
    const uint32_t more = uint32_t(n) / s;
    b.head += 2 * (more + 1);
    b.count += more + 1;
    b.left = s - (uint32_t(n) - more * s);
  }
  // The same, a halfword at a time.
  void buffer_complete_across_blocks(uint64_t n) {
    CartridgePrefetch& b = buffer;
    for (;;) {
      b.head += 2;
      if (++b.count >= CartridgePrefetch::kRoom) {
        b.left = 0;
        return;
      }
      b.left = buffer_step(b.head);
      if (n < b.left) break;
      n -= b.left;
    }
    b.left -= uint32_t(n);
  }

  // Cycles the buffer takes to fetch the halfword at `address`: a
  // sequential access, except where a 128 KiB block opens.
  [[gnu::always_inline]] uint32_t buffer_step(uint32_t address) const {
    const uint32_t r = (address >> 24) & 15u;
    return uint32_t(opens_cartridge_block(address) ? n16[r] : s16[r]) + 1;
  }
  uint32_t buffer_fetch_half(uint64_t now, uint32_t address, bool sequential, bool& hit) {
    CartridgePrefetch& b = buffer;
    // The buffer's run of sequential fetches goes on into this one when it
    // comes at the cycle the last of them ended, at the halfword after it.
    const bool run_goes_on = b.running && b.bus_next == address && now == b.clock;
    buffer_advance(now);
    const uint32_t held_from = b.head - 2 * b.count;
    // A branch serves its target from the buffer only where the code would
    // have gone on anyway: the first halfword held, or with none held the
    // one in flight. A target past that (or behind it) drops what is held
    // and is the CPU's own access (prefetcher_branch_thumb_3: a branch over
    // a held halfword onto the one in flight costs a new access).
    const bool skips = !sequential && address != held_from;
    // The halfword that opens a 128 KiB block is never the buffer's to hand
    // over: the cartridge bus starts afresh there, so the CPU makes that
    // access itself, after the fetch the buffer has begun (the boundary
    // cartridges: a branch to a block's first opcode costs the same whether
    // the buffer holds it, fetches it or has gone past it).
    if (b.running && !skips && !opens_cartridge_block(address)) {
      if (address - held_from < 2 * b.count) {
        // Held: taken in one cycle, with those before it dropped. A buffer
        // that filled stays stopped until it is empty (prefetcher_branch_
        // thumb_4: nine opcodes after a full buffer).
        b.count = (b.head - address) / 2 - 1;
        b.bus_next = CartridgePrefetch::kAnyNext;
        hit = true;
        return 1;
      }
      if (address == b.head && b.left != 0 && b.left < buffer_step(b.head)) {
        // In flight: the CPU waits for the rest of it. (A fetch the buffer
        // has not begun is the CPU's own access.)
        const uint32_t cost = b.left;
        b.count = 0;
        b.head += 2;
        b.left = buffer_step(b.head);
        b.clock = now + cost;
        b.bus_next = b.head;
        return cost;
      }
    }
    // The CPU's own access waits for a fetch the buffer has begun.
    uint32_t busy = 0;
    if (b.running && b.left != 0 && b.left < buffer_step(b.head)) busy = b.left;
    const uint32_t next = b.running ? b.head : b.bus_next;
    if (next != CartridgePrefetch::kAnyNext && next != address) sequential = false;
    // A buffer stopped full has ended its run: the access after the last
    // halfword it held is a new one.
    if (b.running && b.left == 0) sequential = false;
    // Where the buffer's run goes on, the access is a sequential one of that
    // run, even for a branch target (prefetcher_branch_thumb_4: a branch
    // just past the halfword the CPU waited for, or fetched on from it).
    const bool goes_on = run_goes_on && busy == 0 && !opens_cartridge_block(address);
    if (goes_on) sequential = true;
    if (opens_cartridge_block(address)) sequential = false;
    const uint32_t r = (address >> 24) & 15u;
    const uint32_t cost = busy + uint32_t(sequential ? s16[r] : n16[r]) + 1;
    // A new access: the buffer goes on from the halfword after it.
    b.running = 1;
    b.count = 0;
    b.head = address + 2;
    b.left = buffer_step(b.head);
    b.clock = now + cost;
    b.bus_next = goes_on ? b.head : CartridgePrefetch::kAnyNext;
    return cost;
  }

  // buffer_fetch_half() for the common cases, decided from the state before
  // the buffer is brought to `now`: the running buffer at or after its
  // clock, and neither `address` nor the halfword after it opening a 128 KiB
  // block (one area, its sequential waits `s`). The held halfword (also one
  // whose fetch ends by `now`), and where the fetch under way does not end
  // by `now`, the one in flight or the CPU's own access; anything else is
  // the general form's.
  [[gnu::always_inline]] uint32_t buffer_fetch_half_fast(uint64_t now, uint32_t address, bool sequential, bool& hit) {
    CartridgePrefetch& b = buffer;
    const uint32_t s = uint32_t(s16[(address >> 24) & 15u]) + 1;
    // The most common of all, in line: the CPU's next sequential fetch at
    // the cycle its last ended, the buffer's fetch of it not begun.
    if (now == b.clock && address == b.head && b.left == s && sequential && b.running &&
        ((address + 2) & 0x1FFFFu) > 2u) [[likely]] {
      b.bus_next = address == b.bus_next ? address + 2 : CartridgePrefetch::kAnyNext;
      b.count = 0;
      b.head = address + 2;
      b.clock = now + s;
      return s;
    }
    // Next, in line too: a halfword the buffer holds or has fetched by
    // `now`, where no 128 KiB block opens while it is brought there.
    const uint32_t held_from = b.head - 2 * b.count;
    if (b.running && now >= b.clock && (sequential || address == held_from) && ((address + 2) & 0x1FFFFu) > 2u &&
        (address - held_from < 2 * b.count || (address == b.head && b.left != 0 && now - b.clock >= b.left)) &&
        buffer_advance_within_block(now)) {
      b.count = (b.head - address) / 2 - 1;
      b.bus_next = CartridgePrefetch::kAnyNext;
      hit = true;
      return 1;
    }
    return buffer_fetch_half_near(now, address, sequential, hit);
  }
  // buffer_advance() to `now`, at or after the clock, where no 128 KiB
  // block opens before the buffer fills; false (nothing changed) where one
  // may.
  [[gnu::always_inline]] bool buffer_advance_within_block(uint64_t now) {
    CartridgePrefetch& b = buffer;
    const uint64_t n = now - b.clock;
    if (n < b.left || b.left == 0) {
      b.left -= b.left == 0 ? 0 : uint32_t(n);
      b.clock = now;
      return true;
    }
    const uint32_t room = b.count < CartridgePrefetch::kRoom ? CartridgePrefetch::kRoom - b.count : 1;
    if ((b.head & 0x1FFFFu) + 2 * room >= 0x20000u) return false;
    b.clock = now;
    buffer_complete(n - b.left);
    return true;
  }
  // The other cases of buffer_fetch_half_fast().
  [[gnu::noinline]] uint32_t buffer_fetch_half_near(uint64_t now, uint32_t address, bool sequential, bool& hit) {
    CartridgePrefetch& b = buffer;
    const uint32_t r = (address >> 24) & 15u;
    const uint32_t s = uint32_t(s16[r]) + 1;
    if (b.running && now >= b.clock && ((address + 2) & 0x1FFFFu) > 2u) [[likely]] {
      const uint64_t n = now - b.clock;
      // What is held starts at the same halfword whatever the buffer
      // fetches by `now`; a branch is served only from there.
      const uint32_t held_from = b.head - 2 * b.count;
      const bool served = sequential || address == held_from;
      const bool fetched_by_now = address == b.head && b.left != 0 && n >= b.left;
      if (served && (address - held_from < 2 * b.count || fetched_by_now)) {
        buffer_advance(now);
        b.count = (b.head - address) / 2 - 1;
        b.bus_next = CartridgePrefetch::kAnyNext;
        hit = true;
        return 1;
      }
      if (b.left == 0 || n < b.left) {
        const uint32_t left = b.left == 0 ? 0 : b.left - uint32_t(n);
        const bool begun = left != 0 && left < buffer_step(b.head);
        uint32_t cost;
        if (served && begun && address == b.head) {
          // In flight: the CPU waits for the rest of it.
          cost = left;
          b.bus_next = address + 2;
        } else {
          // Its own access, after the fetch the buffer has begun; one that
          // goes on from its last at the cycle it ended is sequential.
          const bool goes_on = n == 0 && address == b.bus_next && !begun;
          // (A buffer stopped full has ended its run: the access after the
          // last halfword it held is a new one.)
          const bool in_line = goes_on || (sequential && address == b.head && b.left != 0);
          cost = (begun ? left : 0) + (in_line ? s : uint32_t(n16[r]) + 1);
          b.bus_next = goes_on ? address + 2 : CartridgePrefetch::kAnyNext;
        }
        b.count = 0;
        b.head = address + 2;
        b.left = s;
        b.clock = now + cost;
        return cost;
      }
    }
    return buffer_fetch_half(now, address, sequential, hit);
  }

 public:
  // Corrects a data access's cycles for what the prefetch buffer fetches
  // meanwhile; moves prefetch_head.
  int32_t prefetch_adjust(int32_t cycles, uint32_t fetch_address, bool thumb) {
    if (!prefetch_applies(fetch_address)) return cycles;
    return prefetch_adjust_on(cycles, fetch_address, thumb);
  }
  // Whether the buffer corrects the data accesses of code at `fetch_address`.
  bool prefetch_applies(uint32_t fetch_address) const { return false; }
  // The same for code in the cartridge area while the buffer is on.
  [[gnu::always_inline]] constexpr int32_t prefetch_adjust_on(int32_t c, uint32_t fetch_address, bool thumb) {
    const uint32_t r = (fetch_address >> 24) & 15u;
    const uint32_t next = fetch_address + (thumb ? 4u : 8u);
    const uint32_t d = prefetch_head - next;
    // Halfwords already buffered past the next fetch (none when the head is
    // behind it or far ahead).
    const uint32_t buffered = d <= 15 ? d >> 1 : 0;
    const int32_t s = s16[r];
    uint32_t more;
    if (uint32_t(c) < kPrefetchLengths && uint32_t(s) < kPrefetchWaits) [[likely]]
      more = kPrefetchSteps.more[s][c];
    else
      more = prefetch_steps_rule(c, s);
    // Capped by the room left in the buffer (none is taken when it is full).
    if (more > 7 - buffered) more = 7 - buffered;
    prefetch_head = next + 2 * (buffered + more);
    const int32_t fetched = s + 1 + int32_t(more) * s;
    return c - (fetched < c ? fetched : c) - (n16[r] - s);
  }
};

}  // namespace gba

// The process-wide live table of the bound machine.
extern gba::WaitStateTable g_runtime_waits;

// Binds `bus` as the current machine with `table` as its live wait table, or
// unbinds it when `table` is null.
void gba_bind_current_bus(gba::GbaBus* bus, gba::WaitStateTable* table);
