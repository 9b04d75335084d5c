/*
 * Grows a set of guest functions from seeds: find_functions feeds one worklist to
 * analyze_function, and what a new function calls or points to is queued right behind it, once per
 * address and instruction state. The context carries the results and the pending seed lists, which
 * the loop drains as it goes. Once the work runs dry or the cap is met, the functions are
 * filtered, sorted and clipped, and pinned entries are folded into the function around them.
 * Resume points come last, since they depend on the final ends.
 */
#include "selfheal/discovery.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/log.h"
#include "selfheal/callback_analysis.h"
#include "selfheal/code_pointers.h"
#include "selfheal/function_analysis.h"
#include "selfheal/jump_tables.h"
#include "selfheal/pointer_scan.h"

namespace selfheal {

namespace {

struct WorkItem {
  FinderSeed seed;
  // 1 for a seed the caller gave, which is analysed even when the cap is already met.
  uint8_t required = 0;
};

// Functions count as neighbours only at equal displacement: two that run at adjacent addresses but
// were read from unrelated places in the image must not clip or absorb one another.
int64_t displacement(const FoundFunction& f) { return int64_t(f.image_entry) - int64_t(f.entry); }

// The image address to hand on with a call target, or 0 when there is none to give. A target in
// another mapping than the caller's goes through that mapping; one in the caller's own gets 0.
// With no mapping for the target, the caller's displacement is carried over if the result lies in
// the image: an entry 0x03000000 read at 0x08001000 and a target 0x03000040 give 0x08001040.
uint32_t call_target_image_address(const FinderContext& ctx, const FoundFunction& f, uint32_t t) {
  const AddressMapping* target_map = nullptr;
  const AddressMapping* entry_map = nullptr;
  for (const AddressMapping& m : ctx.mappings) {
    if (!target_map && m.run_start <= t && t - m.run_start < m.size) target_map = &m;
    if (!entry_map && m.run_start <= f.entry && f.entry - m.run_start < m.size) entry_map = &m;
  }
  if (target_map) return target_map != entry_map ? target_map->image_start + (t - target_map->run_start) : 0;
  if (f.image_entry != f.entry) {
    const int64_t a = int64_t(f.image_entry) + (int64_t(t) - int64_t(f.entry));
    if (a >= 0 && a <= 0xFFFFFFFFll && uint64_t(a) >= ctx.image_base && uint64_t(a) - ctx.image_base < ctx.image_size)
      return uint32_t(a);
  }
  return 0;
}

void add_resume_points(const FinderContext& ctx, FoundFunction& f) {
  const uint32_t s = f.thumb == 1 ? 2 : 4;
  std::vector<uint32_t>& points = f.resume_points;
  if (ctx.add_resume_points) {
    // The entry itself is no resume point, so this starts one instruction later. The 64-bit
    // counter keeps a range that ends near the top of the address space from wrapping into an
    // endless loop.
    for (uint64_t a = uint64_t(f.entry) + s; a < f.end; a += s) points.push_back(uint32_t(a));
    for (const auto& r : f.further_ranges)
      for (uint64_t a = r.first; a < r.second; a += s) points.push_back(uint32_t(a));
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  // Points recorded before the end was clipped may now lie in the next function, so those outside
  // the final ranges go, even when none were added above.
  std::erase_if(points, [&](uint32_t a) {
    if (a >= f.entry && a < f.end) return false;
    for (const auto& r : f.further_ranges)
      if (a >= r.first && a < r.second) return false;
    return true;
  });
}

}  // namespace

void name_address(FinderContext& ctx, uint32_t address, const std::string& name) {
  ctx.named_addresses.insert(address);
  ctx.address_names[address] = name;
}

void find_functions(FinderContext& ctx, size_t cap) {
  std::unordered_set<FunctionKey> caller_keys;
  for (const FinderSeed& s : ctx.seeds) caller_keys.insert(function_key(s.pc, s.thumb));
  // Taken before the scans append to ctx.seeds: the entries below this index are the caller's and
  // become required.
  const size_t caller_count = ctx.seeds.size();
  for (FinderSeed& s : scan_mapping_prologues(ctx)) ctx.seeds.push_back(std::move(s));
  for (FinderSeed& s : scan_pointer_tables(ctx)) ctx.seeds.push_back(std::move(s));
  if (!ctx.excluded_regions.empty())
    for (const FinderSeed& s : ctx.seeds)
      if (ctx.in_excluded_region(s.pc)) ctx.add_diagnostic(s.pc, 0, s.name, "seed");

  // emplace keeps the first seed of a key, so the caller's name and address win over those of a
  // scan.
  std::unordered_map<FunctionKey, FinderSeed> seed_table;
  std::unordered_set<FunctionKey> queued;
  for (const FinderSeed& s : ctx.seeds) {
    const FunctionKey key = function_key(s.pc, s.thumb);
    seed_table.emplace(key, s);
    queued.insert(key);
  }
  size_t remaining = caller_count;
  std::vector<WorkItem> worklist;
  worklist.reserve(ctx.seeds.size() + 64);
  for (size_t i = 0; i < ctx.seeds.size(); ++i) worklist.push_back({ctx.seeds[i], uint8_t(i < caller_count)});
  size_t pos = 0;
  ctx.peak_worklist = worklist.size();

  auto append_new = [&](std::vector<FinderSeed>& list, bool late) {
    bool grew = false;
    for (const FinderSeed& s : list) {
      const FunctionKey key = function_key(s.pc, s.thumb);
      if (!queued.insert(key).second) continue;
      if (late) ctx.late_keys.insert(key);
      worklist.push_back({s, 0});
      grew = true;
    }
    list.clear();
    return grew;
  };

  // The worklist goes first, then the late seeds, then the callback candidates, which wait until
  // both others are dry. A round can refill an empty source, so all three are tested again each
  // time.
  while (pos < worklist.size() || !ctx.late_seeds.empty() || !ctx.callback_candidates.empty()) {
    const size_t n = ctx.functions.size();
    if (n >= cap && remaining == 0) break;
    if (pos == worklist.size()) {
      if (ctx.late_seeds.empty()) {
        const std::set<uint32_t> candidates = std::move(ctx.callback_candidates);
        // A moved-from set has no promised contents; the clear leaves just the candidates added
        // from here on.
        ctx.callback_candidates.clear();
        for (uint32_t a : candidates) analyze_callback(ctx, a, 0, {0, 0, 0, 0}, 0, 1, CallbackKind::BranchCallSite);
        const bool grew = append_new(ctx.discovered_seeds, false);
        if (!grew || ctx.late_seeds.empty()) continue;
      }
      append_new(ctx.late_seeds, true);
      continue;
    }
    if (worklist.size() > kWorklistBrake) {
      platform::finder_log.err(
          "WORKLIST BRAKE at %zu (pos=%zu functions=%zu) \xE2\x80\x94 halting; discovery is not "
          "converging\n",
          worklist.size(), pos, n);
      break;
    }
    // A copy, because the insert below may move the worklist's storage.
    WorkItem item = worklist[pos];
    if (item.required && remaining > 0) --remaining;
    ++pos;
    const FunctionKey key = function_key(item.seed.pc, item.seed.thumb);
    // Past the cap the walk goes on only to reach the caller's seeds still waiting; other items
    // are dropped unanalysed.
    if (!item.required && !caller_keys.count(key) && n >= cap) continue;
    if (auto it = seed_table.find(key); it != seed_table.end()) {
      if (!it->second.name.empty()) item.seed.name = it->second.name;
      if (item.seed.image_address == 0) item.seed.image_address = it->second.image_address;
    }
    analyze_function(ctx, item.seed.pc, item.seed.thumb, item.seed.name, item.seed.image_address, item.seed.probe & 1u);
    if (ctx.functions.size() == n) continue;

    // What the new function reaches goes next, in this order. Only the
    // caller's seeds are required: everything else waits on the cap.
    const FoundFunction& f = ctx.functions.back();
    std::vector<WorkItem> staged;
    auto stage = [&](const FinderSeed& s) {
      if (!queued.insert(function_key(s.pc, s.thumb)).second) return;
      staged.push_back({s, 0});
    };
    for (uint32_t t : f.call_targets)
      stage({t, f.thumb, "", call_target_image_address(ctx, f, t), uint8_t(item.seed.probe & 1u), 0});
    for (const FinderSeed& s : ctx.transfer_seeds) stage(s);
    ctx.transfer_seeds.clear();
    for (const FinderSeed& s : ctx.branch_seeds) stage(s);
    ctx.branch_seeds.clear();
    flush_relative_pointer_tables(ctx);
    for (const FinderSeed& s : ctx.discovered_seeds) stage(s);
    ctx.discovered_seeds.clear();
    // Inserted at pos rather than appended, so the cap is spent depth first: with A done and B
    // waiting, A's targets C and D give A, C, D, B.
    worklist.insert(worklist.begin() + std::ptrdiff_t(pos), staged.begin(), staged.end());
    ctx.peak_worklist = std::max(ctx.peak_worklist, worklist.size());
  }

  std::vector<FoundFunction>& fs = ctx.functions;
  if (!ctx.named_addresses.empty())
    std::erase_if(fs, [&](const FoundFunction& f) { return !ctx.named_addresses.count(f.entry); });
  std::sort(fs.begin(), fs.end(), [](const FoundFunction& a, const FoundFunction& b) {
    return a.entry != b.entry ? a.entry < b.entry : a.thumb < b.thumb;
  });

  // Pinned entries do not clip, so a function stays whole around them and can absorb them below.
  // An unpinned one running 0x100 to 0x180 with the next at 0x140 now ends at 0x140.
  for (size_t i = 0; i < fs.size(); ++i) {
    if (ctx.is_pinned(fs[i].entry, fs[i].thumb)) continue;
    for (size_t j = i + 1; j < fs.size(); ++j) {
      if (fs[j].thumb != fs[i].thumb || displacement(fs[j]) != displacement(fs[i]) ||
          ctx.is_pinned(fs[j].entry, fs[j].thumb))
        continue;
      if (fs[i].entry < fs[j].entry) fs[i].end = std::min(fs[i].end, fs[j].entry);
      break;
    }
  }

  if (!ctx.pinned_keys.empty()) {
    auto next_unpinned_entry = [&](size_t h) -> int64_t {
      for (size_t j = h + 1; j < fs.size(); ++j)
        if (fs[j].thumb == fs[h].thumb && displacement(fs[j]) == displacement(fs[h]) &&
            !ctx.is_pinned(fs[j].entry, fs[j].thumb))
          return fs[j].entry;
      return -1;
    };
    for (size_t p = 0; p < fs.size(); ++p) {
      FoundFunction& pf = fs[p];
      if (!ctx.is_pinned(pf.entry, pf.thumb)) continue;
      const uint32_t e = pf.entry, s = pf.thumb == 1 ? 2 : 4;
      FoundFunction* host = nullptr;
      // The host is the nearest unpinned function whose clipped range holds e beyond its own
      // entry.
      for (size_t h = 0; h < fs.size(); ++h) {
        FoundFunction& hf = fs[h];
        if (h == p || hf.thumb != pf.thumb || displacement(hf) != displacement(pf) || ctx.is_pinned(hf.entry, hf.thumb))
          continue;
        if (hf.entry < e && e < hf.end && (!host || hf.entry > host->entry)) host = &hf;
      }
      if (!host) {
        // Failing that, a function below e that calls it may be stretched over it, unless that
        // would cross the next unpinned entry. A caller ending at 0x180 takes in a pinned 0x200 to
        // 0x220 and then ends at 0x220; a next entry at 0x210 rules it out.
        for (size_t h = 0; h < fs.size(); ++h) {
          FoundFunction& hf = fs[h];
          if (h == p || hf.thumb != pf.thumb || displacement(hf) != displacement(pf) ||
              ctx.is_pinned(hf.entry, hf.thumb) || hf.entry >= e)
            continue;
          if (std::find(hf.call_targets.begin(), hf.call_targets.end(), e) == hf.call_targets.end()) continue;
          const int64_t next = next_unpinned_entry(h);
          const int64_t reach = std::max<int64_t>(int64_t(e) + s, pf.end);
          if (next >= 0 && (reach > next || int64_t(e) >= next)) continue;
          if (!host || hf.entry > host->entry) host = &hf;
        }
        if (host) host->end = uint32_t(std::max<int64_t>({int64_t(host->end), int64_t(pf.end), int64_t(e) + s}));
      }
      if (host) {
        host->resume_points.push_back(e);
        pf.absorbed = 1;
      }
    }
    // Erased after the loop, as erasing inside it would shift the indices and the host pointers. A
    // pinned entry without a host stays a function of its own.
    std::erase_if(fs, [](const FoundFunction& f) { return f.absorbed != 0; });
  }

  for (FoundFunction& f : fs) add_resume_points(ctx, f);
}

}  // namespace selfheal
