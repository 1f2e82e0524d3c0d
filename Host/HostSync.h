// Waiting and ordering between the program's threads: a thread parked on a 32-bit word until
// another wakes it (the kernel's wait queue keyed by the word's address), and a memory barrier run
// on every thread of the program at once.
#pragma once

#include <stdint.h>

// Sleeps while *pWord still holds expected; may return early (a wake, a signal, a changed word).
void HostFutexWait(volatile uint32_t* pWord, uint32_t expected);

// Wakes up to count threads parked on pWord.
void HostFutexWake(volatile uint32_t* pWord, int count);

// 1 when HostBarrierAllThreads works here; the first call registers the program for it. A thread
// whose fast path has only compiler barriers may then rely on the barrier of another thread.
int HostBarrierAllThreadsAvailable();

// A full memory barrier on every running thread of the program, before it returns.
void HostBarrierAllThreads();
