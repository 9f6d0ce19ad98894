// The machine's memory.
#pragma once
#include <cstdint>

// Bytes of physical memory; 0 when the system does not tell.
uint64_t physical_memory_bytes();
