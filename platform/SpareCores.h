#pragma once
// Whether the machine has cores to spare for work split over a thread pool: on a saturated
// machine, waiting for the pool's slowest thread costs more than doing the work on one.
#include <optional>
#include <string_view>

namespace platform {

// Whether two cores or more are left over by other processes. Over the time since the last
// answer (a quarter of a second to a minute ago), what the machine's processor times say the
// others used; else, the load average. The load average counts this program's own threads too:
// after a step of its own that kept every core busy (reading outlines with a tool per core, say),
// it would say the machine is saturated for a minute afterwards. Answers are kept for half a
// second.
bool coresToSpare();

// How many cores processes other than this one kept busy between two readings of the machine's
// processor times (the first line of /proc/stat: "cpu" and its times in ticks), given the processor
// seconds this process used meanwhile, the seconds that passed and the ticks per second. Time the
// host took (steal) counts as used by others. Nothing when a reading cannot be read or the
// times do not move forward.
std::optional<double> coresBusyWithOthers(std::string_view statBefore, std::string_view statAfter, double ownSeconds,
                                          double wallSeconds, long ticksPerSecond);

// Lets the calling thread run only on cores nothing else wants: for background work that someone
// joins later and helps finish, so that it never holds up the work the user waits for (a thread of
// that work preempted by background work keeps every thread waiting for it). Whoever joins must
// take what is left itself: on a busy machine such a thread may get no time at all.
void runWhenIdle();

}  // namespace platform
