// The digests the launcher identifies files and checks patches with, over a
// whole buffer in memory: CRC-32 and SHA-1 are the machine's own (so launcher
// and run driver always agree), SHA-256 is the launcher's.
#pragma once

#include <cstdint>

uint32_t launcher_crc32(const void* data, uint64_t length);
void launcher_sha256(const void* data, uint64_t length, uint8_t out[32]);
void launcher_sha1(const void* data, uint64_t length, uint8_t out[20]);
// 40 lower-case hexadecimal digits and a NUL.
void launcher_sha1_hex(const uint8_t digest[20], char out[41]);

// Compression of one 64-byte block over a running state.
void launcher_sha256_block(uint32_t state[8], const uint8_t block[64]);
void launcher_sha1_block(uint32_t state[5], const uint8_t block[64]);
