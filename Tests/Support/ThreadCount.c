/* Preloaded into test processes: counts the threads a process starts, whoever starts them (the engine,
   the test, or a library such as the GL driver), so the test runner can tell which suites run threads. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>

typedef int (*CreateFunction)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static unsigned long s_Started;

unsigned long QmThreadsStarted(void)
{
    return __atomic_load_n(&s_Started, __ATOMIC_RELAXED);
}

int pthread_create(pthread_t* pThread, const pthread_attr_t* pAttr, void* (*pStart)(void*), void* pArg)
{
    static CreateFunction s_Next;
    CreateFunction next = __atomic_load_n(&s_Next, __ATOMIC_ACQUIRE);
    if (next == 0)
    {
        next = (CreateFunction)dlsym(RTLD_NEXT, "pthread_create");
        __atomic_store_n(&s_Next, next, __ATOMIC_RELEASE);
    }
    __atomic_fetch_add(&s_Started, 1, __ATOMIC_RELAXED);
    return next(pThread, pAttr, pStart, pArg);
}
