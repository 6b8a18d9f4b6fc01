#pragma once
// The project's version ("1.0.0"): the CMake project's, shown by --version
// of both programs and in the About window.
const char* ProjectVersion();
