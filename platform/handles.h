/*
 * The handle tables beneath both halves of the layer: fixed tables of
 * records addressed by handle, and the kinds of handle, so that a handle of
 * one kind is never taken for another. Each table is changed by one thread
 * only (the one that uses windows, or the one that makes a job's
 * presentation spaces); looking a handle up does not change it.
 */
#ifndef SKORVANE_HANDLES_H
#define SKORVANE_HANDLES_H

#include <cstdint>

#include "platform/pmtypes.h"

namespace platform {

/* Handle kinds, in the top four bits of a handle. */
enum HandleKind : ULONG {
    KIND_WINDOW = 1,
    KIND_PS = 2,
    KIND_DC = 3,
    KIND_PAL = 4,
    KIND_HAB = 5,
    KIND_HMQ = 6,
};

/* A fixed table of records addressed by handle: slot in the low 16 bits,
   a generation that changes on every reuse above it, the kind on top. */
template <class T, ULONG Kind, unsigned Capacity> class Table {
public:
    /* The live record for h, or null for a null, stale or foreign handle:
       one comparison with the handle the slot was last given. */
    T *Get(LHANDLE h)
    {
        ULONG slot = h & 0xFFFF;
        if (slot >= Capacity || handle_[slot] != h || h == NULLHANDLE)
            return nullptr;
        return &items_[slot];
    }
    /* A fresh record and its handle, or NULLHANDLE when the table is full. */
    LHANDLE Add(T **out)
    {
        for (unsigned i = 0; i < Capacity; i++) {
            unsigned slot = (next_ + i) % Capacity;
            if (handle_[slot] == NULLHANDLE) {
                next_ = slot + 1;
                gen_[slot] = (uint16_t)((gen_[slot] + 1) & 0xFFF);
                if (gen_[slot] == 0)
                    gen_[slot] = 1;
                handle_[slot] = (Kind << 28) | ((ULONG)gen_[slot] << 16) | slot;
                items_[slot] = T();
                *out = &items_[slot];
                return handle_[slot];
            }
        }
        return NULLHANDLE;
    }
    /* A fresh record's handle, or NULLHANDLE, with the error recorded, when
       the table is full. */
    LHANDLE Add(ERRORID error, const char *text)
    {
        T *record;
        LHANDLE h = Add(&record);
        if (h == NULLHANDLE)
            PlatformSetError(error, text);
        return h;
    }
    void Remove(LHANDLE h)
    {
        if (Get(h)) {
            items_[h & 0xFFFF] = T();
            handle_[h & 0xFFFF] = NULLHANDLE;
        }
    }
    template <class F> void ForEach(F f)
    {
        for (unsigned i = 0; i < Capacity; i++)
            if (handle_[i] != NULLHANDLE)
                f(items_[i]);
    }
    /* The handle of the first live record that pred accepts, or NULLHANDLE. */
    template <class F> LHANDLE Find(F pred)
    {
        for (unsigned i = 0; i < Capacity; i++)
            if (handle_[i] != NULLHANDLE && pred(items_[i]))
                return handle_[i];
        return NULLHANDLE;
    }

private:
    T items_[Capacity];
    LHANDLE handle_[Capacity] = {};
    uint16_t gen_[Capacity] = {};
    unsigned next_ = 0;
};

} // namespace platform

#endif
