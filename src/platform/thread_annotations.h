#pragma once

// Clang's thread-safety analysis (-Wthread-safety): which lock guards a field, which a
// function needs held. Other compilers see nothing. Use them with platform/mutex.h, whose
// Mutex carries the capability std::mutex lacks.

#if defined(__clang__)
#define LAUNCHER_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define LAUNCHER_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) LAUNCHER_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY LAUNCHER_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) LAUNCHER_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) LAUNCHER_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) LAUNCHER_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) LAUNCHER_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) LAUNCHER_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) LAUNCHER_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) LAUNCHER_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) LAUNCHER_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) LAUNCHER_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS LAUNCHER_THREAD_ANNOTATION(no_thread_safety_analysis)
