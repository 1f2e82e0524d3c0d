// The Flash renderer back end on the console's graphics.
#pragma once

class PlatformGFXRendererBase
{
public:
    static int  InitDevice() { return 0; }
    static void InitShaders();
};
