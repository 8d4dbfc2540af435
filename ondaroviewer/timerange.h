#pragma once
// Stored times are any signed 64-bit number of seconds, the ends of the range included (a file
// may carry any time). Moving them, measuring spans between them and turning them into dates
// must neither wrap over nor overflow.
#include <QDateTime>
#include <climits>
#include <cstdint>

// Seconds beyond this (about 292 million years) do not fit QDateTime's milliseconds.
constexpr int64_t TimeMaxDateSecs = INT64_MAX / 1000;

// The UTC date and time of a stored time; invalid for a time no date can hold.
inline QDateTime TimeUtc(int64_t tSecs)
{
    if (tSecs > TimeMaxDateSecs || tSecs < -TimeMaxDateSecs)
        return QDateTime();
    return QDateTime::fromSecsSinceEpoch(tSecs, Qt::UTC);
}

// The seconds of a date and time that a stored time can hold (the time tree's items, which were
// made from stored times); 0 for an invalid one.
inline int64_t TimeSecs(const QDateTime &clTime) { return clTime.isValid() ? clTime.toSecsSinceEpoch() : 0; }

// t moved by an offset; false when the result lies beyond the range (then *ptResult is held at
// the end of the range it passed).
inline bool TimeMove(int64_t t, int64_t tOffset, int64_t *ptResult)
{
    if (__builtin_add_overflow(t, tOffset, ptResult)) {
        *ptResult = tOffset < 0 ? INT64_MIN : INT64_MAX;
        return false;
    }
    return true;
}

// t moved by an offset, held at the ends of the range instead of wrapping over.
inline int64_t TimeMoved(int64_t t, int64_t tOffset)
{
    int64_t tResult = 0;
    TimeMove(t, tOffset, &tResult);
    return tResult;
}

// The seconds from tFrom to tTo as an unsigned count (tTo - tFrom overflows for times at the
// range's ends); 0 when tTo is not after tFrom.
inline uint64_t TimeSpan(int64_t tFrom, int64_t tTo) { return tTo > tFrom ? uint64_t(tTo) - uint64_t(tFrom) : 0; }

// The same, held at INT64_MAX where the signed arithmetic of its users needs it.
inline int64_t TimeSpanSigned(int64_t tFrom, int64_t tTo)
{
    const uint64_t ullSpan = TimeSpan(tFrom, tTo);
    return ullSpan > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(ullSpan);
}
