// Debug drawing of lines, shapes and text from any subsystem.
#pragma once

class DebugGraphics
{
public:
    virtual ~DebugGraphics() {}
};
