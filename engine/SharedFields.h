#pragma once

// The one idiom for values a worker thread writes and the owner's thread reads
// while a run goes on (progress, status, speeds). They stay plain fields of
// their records, marked "shared" where they are declared; every access goes
// through these two, so none of them is torn and what was written before a
// store is seen after the load. Everything else a run touches is either the
// run's alone or guarded by its owner's lock (the drive record's RequestLock),
// as its declaration says.

#include <atomic>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

template <class T> T LoadShared(const T& Field)
{
    return std::atomic_ref<T>(const_cast<T&>(Field)).load(std::memory_order_acquire);
}

template <class T, class V> void StoreShared(T& Field, V Value)
{
    std::atomic_ref<T>(Field).store(T(Value), std::memory_order_release);
}

// Qt hands a posted event to the receiving thread under locks of its own,
// which ThreadSanitizer cannot see in a Qt that is not built with it. The
// sender marks the handover of Object and the receiver takes it over, so that
// what was written before posting counts as written before the receiver
// reads it. Nothing at all in other builds.
inline void MarkHandover(const void* Object)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(Object));
#else
    (void)Object;
#endif
}

inline void TakeHandover(const void* Object)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(Object));
#else
    (void)Object;
#endif
}
