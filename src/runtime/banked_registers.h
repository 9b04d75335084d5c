// Banked-register access of generated code: user-bank transfers of block
// loads and stores with the S bit, MRS and MSR.
#pragma once

#include <cstdint>

uint32_t runtime_read_user_reg(uint32_t r);
void runtime_write_user_reg(uint32_t r, uint32_t value);
uint32_t runtime_mrs_cpsr();
uint32_t runtime_mrs_spsr();
void runtime_msr_cpsr(uint32_t value, uint32_t fields);
void runtime_msr_spsr(uint32_t value, uint32_t fields);
