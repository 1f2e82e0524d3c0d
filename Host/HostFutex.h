// Parks a thread on a 32-bit word until another thread wakes it: the kernel's wait queue keyed
// by the word's address, for locks that spin only briefly.
#pragma once

#include <stdint.h>

// Sleeps while *pWord still holds expected; may return early (a wake, a signal, a changed word).
void HostFutexWait(volatile uint32_t* pWord, uint32_t expected);

// Wakes up to count threads parked on pWord.
void HostFutexWake(volatile uint32_t* pWord, int count);
