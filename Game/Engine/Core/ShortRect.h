// A rectangle in frame-buffer pixels.
#pragma once

struct ShortRect
{
    short m_Top;
    short m_Bottom;
    short m_Left;
    short m_Right;
};
