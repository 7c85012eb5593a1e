#pragma once
// Told when a model object or an undo history is destroyed, on the destroying thread (scripting
// marks its wrappers of the object dead). Unset unless scripting runs.
#include <atomic>

using VQObjectGoneHook = void (*)(const void* object);
extern std::atomic<VQObjectGoneHook> VQObjectGone;
