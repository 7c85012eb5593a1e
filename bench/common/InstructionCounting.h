#pragma once
// Under "valgrind --tool=callgrind --instr-atstart=no" a bench counts only the steps it compares,
// each dumped under its own name: instruction counts and simulated cache misses stay steady under
// load, where wall times do not. Outside valgrind these do nothing.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define BENCH_COUNT_START() CALLGRIND_START_INSTRUMENTATION
#define BENCH_COUNT_STOP(step)      \
  do {                              \
    CALLGRIND_DUMP_STATS_AT(step);  \
    CALLGRIND_STOP_INSTRUMENTATION; \
  } while (0)
#define BENCH_UNDER_VALGRIND() (RUNNING_ON_VALGRIND != 0)
#else
#define BENCH_COUNT_START() (void)0
#define BENCH_COUNT_STOP(step) (void)0
#define BENCH_UNDER_VALGRIND() false
#endif
