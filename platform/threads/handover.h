#pragma once

// ThreadSanitizer cannot see a hand-over made inside a library it did not instrument (GLib's
// main context takes its own futex locks). These mark such a hand-over for it: the sending
// thread publishes an object, the receiving thread takes it; both compile to nothing otherwise.
#if defined(__SANITIZE_THREAD__)
#define QRV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QRV_THREAD_SANITIZER 1
#endif
#endif

#if defined(QRV_THREAD_SANITIZER)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace platform::threads {

inline void PublishToAnotherThread([[maybe_unused]] void* object) {
#if defined(QRV_THREAD_SANITIZER)
  __tsan_release(object);
#endif
}

inline void TakeFromAnotherThread([[maybe_unused]] void* object) {
#if defined(QRV_THREAD_SANITIZER)
  __tsan_acquire(object);
#endif
}

}  // namespace platform::threads
