// ROM patches in memory: IPS, its 32-bit-offset variant IPS32, and BPS.
// Functions work on byte buffers only and report failure by their result;
// the caller owns every message.
#pragma once

#include <cstdint>

enum PatchKind : int { kPatchNone = 0, kPatchIps = 1, kPatchIps32 = 2, kPatchBps = 3 };

// No patch may build an image larger than this: the patch's own numbers
// never decide how much memory is taken.
inline constexpr uint64_t kLargestPatchTarget = 134217728;

int patch_detect_kind(const uint8_t* patch, uint64_t patch_length);

// 1 on success: *out is a malloc'd buffer of *out_length bytes that the
// caller frees. 0 on failure, with the outputs untouched.
int apply_ips_patch(const uint8_t* source, uint64_t source_length, const uint8_t* patch, uint64_t patch_length,
                    uint8_t** out, uint64_t* out_length);
int apply_bps_patch(const uint8_t* source, uint64_t source_length, const uint8_t* patch, uint64_t patch_length,
                    uint8_t** out, uint64_t* out_length);
// Chooses the applier by the patch's magic.
int apply_patch(const uint8_t* source, uint64_t source_length, const uint8_t* patch, uint64_t patch_length,
                uint8_t** out, uint64_t* out_length);
