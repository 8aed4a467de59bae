#include "engine/base/ssLinkLock.h"

#include <pthread.h>

namespace {
// Readers first (not writers) by choice: a reader nested in another never deadlocks behind a
// waiting writer, and a real-time reader waits only while a writer stores its pointers.
struct ReadersFirstLock {
    ReadersFirstLock()
    {
        pthread_rwlockattr_t attributes;
        pthread_rwlockattr_init(&attributes);
        pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_READER_NP);
        pthread_rwlock_init(&lock, &attributes);
        pthread_rwlockattr_destroy(&attributes);
    }
    pthread_rwlock_t lock;
};

pthread_rwlock_t& linkLock()
{
    static ReadersFirstLock made;
    return made.lock;
}
} // namespace

namespace ssLinkLock {

Read::Read() { pthread_rwlock_rdlock(&linkLock()); }

Read::~Read() { pthread_rwlock_unlock(&linkLock()); }

Write::Write(const std::function<void()>& onWait)
{
    if (pthread_rwlock_trywrlock(&linkLock()) == 0)
        return;
    if (onWait)
        onWait();
    pthread_rwlock_wrlock(&linkLock());
}

Write::~Write() { pthread_rwlock_unlock(&linkLock()); }

} // namespace ssLinkLock
