#pragma once

#include <atomic>

/// Intrusive reference count shared by the objects that ossimRefPtr holds.
/// An object that was never put into an ossimRefPtr can be deleted directly;
/// once held, the last ossimRefPtr deletes it. Copies start with a count of 0.
class ossimReferenced
{
public:
    ossimReferenced() = default;
    ossimReferenced(const ossimReferenced&) : m_refCount(0) {}
    ossimReferenced& operator=(const ossimReferenced&) { return *this; }
    virtual ~ossimReferenced() = default;

    void ref() const { ++m_refCount; }
    /// Drops one reference and deletes the object when none is left.
    void unref() const
    {
        if (--m_refCount <= 0)
            delete this;
    }
    /// Drops one reference without ever deleting (hand-over to a raw owner).
    void unref_nodelete() const { --m_refCount; }
    int referenceCount() const { return m_refCount; }

private:
    mutable std::atomic<int> m_refCount{0};
};
