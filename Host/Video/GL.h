// OpenGL 3.3 core entry points, resolved through the vendor-neutral dispatch library so the
// same calls work on an EGL surfaceless context and on an SDL window's context.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>
