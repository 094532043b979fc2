// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What the bench's programs print for bench/run_bench.py: one "key value"
// line each, times as steady-clock (CLOCK_MONOTONIC) nanoseconds.

#include <QString>
#include <chrono>
#include <cstdio>

inline qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double msBetween(qint64 from, qint64 to)
{
    return double(to - from) / 1e6;
}

inline void say(const char *key, const QString &value)
{
    std::printf("%s %s\n", key, qPrintable(value));
    std::fflush(stdout);
}
inline void say(const char *key, qint64 value) { say(key, QString::number(value)); }
inline void sayMs(const char *key, double ms) { say(key, QString::number(ms, 'f', 3)); }
