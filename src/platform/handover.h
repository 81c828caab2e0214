#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define KOV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KOV_THREAD_SANITIZER 1
#endif
#endif
#if defined(KOV_THREAD_SANITIZER)
#include <sanitizer/tsan_interface.h>
#endif

// ThreadSanitizer sees no further into Qt than its calls into the C library: the event queue
// and the semaphore a blocking queued call waits on are Qt's own futex locks, so to it nothing
// orders what a worker wrote before a hand-over and what the other thread reads in it. These
// two tell it, keyed by an address both sides know; they are empty in every other build.
inline void sanitizerRelease([[maybe_unused]] const void* key)
{
#if defined(KOV_THREAD_SANITIZER)
    __tsan_release(const_cast<void*>(key));
#endif
}

inline void sanitizerAcquire([[maybe_unused]] const void* key)
{
#if defined(KOV_THREAD_SANITIZER)
    __tsan_acquire(const_cast<void*>(key));
#endif
}

// The function as it crosses in a blocking queued call, keyed by its own address, which the
// running thread and the destroying thread have without reading anything: made on the caller's
// thread, run on the other one, destroyed on the caller's thread once the call has returned.
template <typename Function> class HandedOverCall
{
public:
    // What a run returns. Qt destroys it at the end of the statement that runs the call, after
    // it has read its argument array on the caller's stack as well; only then may the caller go
    // on and use that stack again.
    class Ran
    {
    public:
        explicit Ran(const void* key) : key(key) {}
        Ran(Ran&& other) noexcept : key(std::exchange(other.key, nullptr)) {}
        Ran& operator=(Ran&& other) noexcept
        {
            key = std::exchange(other.key, nullptr);
            return *this;
        }
        ~Ran()
        {
            if (key != nullptr)
                sanitizerRelease(key);
        }

    private:
        const void* key;
    };

    explicit HandedOverCall(Function&& function) : function(std::forward<Function>(function))
    {
        sanitizerRelease(this);
    }
    HandedOverCall(HandedOverCall&& other) : function(std::move(other.function))
    {
        sanitizerRelease(this);
    }
    HandedOverCall(const HandedOverCall&) = delete;
    HandedOverCall& operator=(const HandedOverCall&) = delete;
    HandedOverCall& operator=(HandedOverCall&&) = delete;
    ~HandedOverCall() { sanitizerAcquire(this); }

    Ran operator()()
    {
        sanitizerAcquire(this);
        function();
        return Ran(this);
    }

private:
    std::decay_t<Function> function;
};

// Runs the function on the thread the object lives on and returns when it has run: directly
// when the caller is on that thread, otherwise as a blocking queued call. A worker uses it for
// every hand-over that must be complete before it goes on (filling a list, showing a window).
// The object's thread must not be waiting for the caller meanwhile.
template <typename Function> void runOnThreadOf(QObject* context, Function&& function)
{
    if (QThread::currentThread() == context->thread()) {
        std::forward<Function>(function)();
        return;
    }
    QMetaObject::invokeMethod(context, HandedOverCall<Function>(std::forward<Function>(function)),
                              Qt::BlockingQueuedConnection);
}
