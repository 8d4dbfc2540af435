#pragma once
#include <QString>

namespace Platform {

// A system-wide counting semaphore known by a name, shared by every process of the same user
// (the name is tied to a key file in the user's own folder, see userruntimedir.h).
//
// System V semaphore operated WITHOUT SEM_UNDO. QSystemSemaphore on Linux adds SEM_UNDO to every
// operation; that makes the kernel take back the releases of a sender when it exits before the
// receiver got them (a short-lived sender loses its message) and makes a long-lived sender or
// receiver fail once it has done 32767 operations. One-shot events between programs need
// neither, so this class does its own semop calls. It also offers a bounded acquire, which a
// waiting thread needs to notice its stop request without a wake-up that another process could
// take away.
class NamedSemaphore
{
public:
    enum AccessMode {
        Open,   // attach; create with a count of 0 when missing
        Create  // attach or create, and reset the count to 0
    };

    NamedSemaphore(const QString &key, AccessMode mode);
    ~NamedSemaphore();
    NamedSemaphore(const NamedSemaphore &) = delete;
    NamedSemaphore &operator=(const NamedSemaphore &) = delete;

    QString key() const { return m_key; }
    bool isValid() const { return m_semId >= 0; }
    QString errorString() const { return m_error; }

    // Adds one to the count. False when the semaphore is not usable.
    bool release();
    // Takes one from the count, waiting at most timeoutMs (negative: without limit).
    // 1 = taken, 0 = time-out or interrupted, -1 = the semaphore is not usable.
    int tryAcquire(int timeoutMs);

    // The key file that names the semaphore (for diagnostics and tests); empty when the user's
    // own folder cannot be had.
    static QString keyFileName(const QString &key);

private:
    bool attach(bool resetCount);
    void detach();

    QString m_key;
    QString m_error;
    AccessMode m_mode;
    int m_semId = -1;
    bool m_created = false; // this object created the system object
    bool m_hasRef = false;  // counted among the waiters of the name
};

} // namespace Platform
