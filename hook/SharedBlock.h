// Mapping of the per-user shared block and whole-word access to its fields.
#pragma once
#include <string>

#include "base/records/HookSharedState.h"

namespace glint {

// Field access across processes: whole words, never cached by the compiler.
inline int32_t Load(const int32_t& f) { return __atomic_load_n(&f, __ATOMIC_ACQUIRE); }
inline uint32_t Load(const uint32_t& f) { return __atomic_load_n(&f, __ATOMIC_ACQUIRE); }
inline void Store(int32_t& f, int32_t v) { __atomic_store_n(&f, v, __ATOMIC_RELEASE); }
inline void Store(uint32_t& f, uint32_t v) { __atomic_store_n(&f, v, __ATOMIC_RELEASE); }
inline double Load(const double& f) {
  double v;
  __atomic_load(&f, &v, __ATOMIC_ACQUIRE);
  return v;
}
inline void Store(double& f, double v) { __atomic_store(&f, &v, __ATOMIC_RELEASE); }

// Name of the shared block: "Glint32.SharedState", or the value of ORV_GLINT32_STATE
// (separate blocks for separate installations or parallel tests).
std::string SharedBlockName();

// Maps the block of that name (a file beside the user's shared memory objects, whatever the
// environment's runtime folder). The first process that maps it (no other process holds it)
// initialises it; every mapper holds it until Unmap.
GLINT_SHARED_BLOCK* MapSharedBlock(const std::string& name);
void UnmapSharedBlock();

// Initial values of the state (zeros, with the documented exceptions).
void InitSharedState(HOOK_SHARED_STATE* s);

}  // namespace glint
