#include "selfheal/pointer_scan.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "selfheal/callback_analysis.h"
#include "selfheal/code_pointers.h"
#include "selfheal/ram_store_recognisers.h"

namespace selfheal {

namespace {

class Scan {
 public:
  explicit Scan(FinderContext& c) : c_(c) {
    for (const FinderSeed& s : c.seeds) seed_keys_.insert(function_key(s.pc, s.thumb));
  }
  std::vector<FinderSeed> run();

 private:
  bool plausible(uint32_t t) const {
    return c_.code_start <= t && uint64_t(t) + 12 <= c_.code_end && c_.looks_like_thumb_code(t, 1);
  }
  bool push_lr_routine(uint32_t t) const { return c_.thumb_push_lr_at(t) && plausible(t); }
  uint32_t store_routine(uint32_t t) {
    auto it = stubs_.find(t);
    if (it != stubs_.end()) return it->second;
    uint32_t ram = 0;
    if (!match_ram_store_stub(c_, t, &ram)) ram = 0;
    stubs_.emplace(t, ram);
    return ram;
  }
  bool well_behaved(uint32_t t) {
    const PreservationResult r = analyze_register_preservation(c_, t, 1, 0);
    return r.ok && !r.writes_caller_frame && (r.preserved & 0x2FF0u) == 0x2FF0u;
  }
  void queue(uint32_t t) {
    for (uint32_t b : collect_ram_store_bases(c_, t)) q_.insert(b);
    const FunctionKey key = function_key(t, 1);
    if (!seed_keys_.insert(key).second) return;
    result_.push_back({t, 1, "", 0, 1, 0});
    c_.late_keys.insert(key);
  }
  bool in_code(uint32_t a) const { return c_.code_start <= a && a < c_.code_end; }
  uint32_t word_at(uint64_t offset) const { return c_.raw_u32(c_.image_base + uint32_t(offset)); }
  void table_probe(uint32_t w, unsigned n);
  void pair_table(uint32_t w);

  FinderContext& c_;
  std::vector<FinderSeed> result_;
  std::unordered_set<FunctionKey> seed_keys_;
  std::set<uint32_t> t_, w_, m_, q_, x_;
  std::unordered_map<uint32_t, uint32_t> stubs_;
};

void Scan::pair_table(uint32_t w) {
  if (!c_.contains_range(w, 32)) return;
  std::set<uint32_t> a_set, f_set, s_set, r_set;
  for (unsigned i = 0; i < 4; ++i) {
    const uint32_t a = c_.read_u32(w + 8 * i), b = c_.read_u32(w + 8 * i + 4);
    if (a == 0 && b == 0) continue;
    if (!(a & 1u) || !(b & 1u) || !in_code(a - 1) || b - 1 < c_.code_start || uint64_t(b - 1) + 12 > c_.code_end)
      return;
    const uint32_t ra = store_routine(a - 1);
    if (!ra) return;
    r_set.insert(ra);
    a_set.insert(a - 1);
    if (push_lr_routine(b - 1)) {
      f_set.insert(b - 1);
    } else if (const uint32_t rb = store_routine(b - 1)) {
      s_set.insert(b - 1);
      r_set.insert(rb);
    } else {
      return;
    }
  }
  if (a_set.size() < 2 || f_set.size() < 2) return;
  m_.insert(r_set.begin(), r_set.end());
  for (const auto* set : {&a_set, &f_set, &s_set})
    for (uint32_t t : *set) queue(t);
}

void Scan::table_probe(uint32_t w, unsigned n) {
  if (!c_.contains_range(w, 4 * n)) return;
  std::vector<uint32_t> targets;
  std::vector<bool> push;
  std::vector<uint32_t> ram;
  for (unsigned i = 0; i < n; ++i) {
    const uint32_t v = c_.read_u32(w + 4 * i);
    if (!(v & 1u) || !plausible(v - 1)) return;
    targets.push_back(v - 1);
    push.push_back(c_.thumb_push_lr_at(v - 1));
    ram.push_back(push.back() ? 0 : store_routine(v - 1));
  }
  if (targets[0] == targets[1]) return;
  if (push[0] ? !(push[1] || ram[1]) : !(push[1] && ram[0])) return;
  if (n == 4) {
    if (!std::all_of(push.begin(), push.end(), [](bool p) { return p; })) return;
    if (std::set<uint32_t>(targets.begin(), targets.end()).size() != 4) return;
  }
  for (uint32_t r : ram)
    if (r) m_.insert(r);
  for (uint32_t t : targets) queue(t);
}

std::vector<FinderSeed> Scan::run() {
  if (!c_.code_range_set()) return {};
  const uint64_t size = c_.image_size;
  // Phase 1: odd words are Thumb targets; aligned words that point into the
  // image may be tables.
  for (uint64_t o = 0; o + 4 <= size; o += 4) {
    const uint32_t w = word_at(o);
    if (w & 1u) {
      if (in_code(w - 1)) t_.insert(w - 1);
      continue;
    }
    if ((w & 3u) || !c_.contains_range(w, 1) || !w_.insert(w).second) continue;
    const ExcludedRegion* region = c_.find_excluded_region(w);
    const bool in_region = region && uint64_t(region->end) >= uint64_t(w) + 8;
    if (in_code(w) && !in_region) {
      pair_table(w);
      table_probe(w, 4);
    } else {
      table_probe(w, 2);
    }
  }
  auto for_each_pair = [&](auto&& body) {
    for (uint64_t o = 0; o + 8 <= size; o += 4) {
      const uint32_t w0 = word_at(o), w1 = word_at(o + 4);
      if ((w0 & 1u) && (w1 & 1u) && w0 != w1) body(w0 - 1, w1 - 1);
    }
  };
  // Phase 2: a store routine next to a handler.
  if (!m_.empty())
    for_each_pair([&](uint32_t t0, uint32_t t1) {
      if (in_code(t0) && t1 >= c_.code_start && uint64_t(t1) + 12 <= c_.code_end && c_.thumb_push_lr_at(t1) &&
          c_.looks_like_thumb_code(t1, 1) && m_.count(store_routine(t0))) {
        add_thumb_probe_seed(c_, t0, seed_keys_, result_);
        add_thumb_probe_seed(c_, t1, seed_keys_, result_);
      }
    });
  // Phase 3: targets that store through a RAM base the seeds store through.
  std::unordered_set<uint32_t> queued_late;
  for (uint32_t t : t_) {
    if (m_.count(store_routine(t))) add_thumb_probe_seed(c_, t, seed_keys_, result_);
    bool shares = false;
    for (uint32_t b : collect_ram_store_bases(c_, t)) shares |= q_.count(b) != 0;
    if (shares && (is_small_leaf_routine(c_, t) ||
                   (c_.thumb_push_lr_at(t) && c_.looks_like_thumb_code(t, 1) && well_behaved(t)))) {
      x_.insert(t);
      if (!seed_keys_.count(function_key(t, 1)) && queued_late.insert(t).second)
        c_.late_seeds.push_back({t, 1, "", 0, 1, 0});
    }
  }
  // Phase 4: what lies next to an accepted routine.
  std::unordered_set<uint32_t> queued;
  if (!x_.empty())
    for_each_pair([&](uint32_t t0, uint32_t t1) {
      if (!x_.count(t0) || t1 < c_.code_start || uint64_t(t1) + 2 > c_.code_end || c_.in_excluded_region(t1)) return;
      uint32_t translated;
      const bool handler = c_.translate(t1, translated) && c_.contains_halfword(t1) && c_.thumb_push_lr_at(t1) &&
                           c_.looks_like_thumb_code(t1, 1) && well_behaved(t1);
      if (is_small_leaf_routine(c_, t1) || handler) queue_late_thumb_seed(c_, t1, seed_keys_, queued);
    });
  // Phase 5: a handler next to the store routine it installs itself through.
  if (!m_.empty() && q_.size() >= 2)
    for_each_pair([&](uint32_t t0, uint32_t t1) {
      if (t0 < c_.code_start || uint64_t(t0) + 12 > c_.code_end || t1 < c_.code_start ||
          uint64_t(t1) + 2 > c_.code_end || c_.in_excluded_region(t0) || !c_.thumb_push_lr_at(t0) ||
          !c_.looks_like_thumb_code(t0, 1))
        return;
      const uint32_t r = store_routine(t1);
      if (!m_.count(r)) return;
      const std::vector<uint32_t> bases = collect_ram_store_bases(c_, t0);
      if (std::find(bases.begin(), bases.end(), r) == bases.end()) return;
      size_t shared = 0;
      for (uint32_t b : bases) shared += q_.count(b);
      if (shared < 2) return;
      queue_late_thumb_seed(c_, t0, seed_keys_, queued);
      add_thumb_probe_seed(c_, t1, seed_keys_, result_);
    });
  return result_;
}

}  // namespace

void add_thumb_probe_seed(FinderContext& c, uint32_t address, std::unordered_set<FunctionKey>& keys,
                          std::vector<FinderSeed>& seeds) {
  const FunctionKey key = function_key(address, 1);
  if (!keys.insert(key).second) return;
  seeds.push_back({address, 1, "", 0, 1, 0});
  c.late_keys.insert(key);
}

std::vector<FinderSeed> scan_pointer_tables(FinderContext& context) { return Scan(context).run(); }

}  // namespace selfheal
