/*
 * Returns the version text the build defines, and refuses to compile without it.
 */
#include "app/ProjectVersion.h"

#ifndef TOVRIN_PROJECT_VERSION
#error "TOVRIN_PROJECT_VERSION comes from the CMake project"
#endif

const char* ProjectVersion() {
  return TOVRIN_PROJECT_VERSION;
}
