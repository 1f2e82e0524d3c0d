#pragma once

enum CameraType
{
    CameraType_Editor = 8
};

// How a camera switch blends from the view at the moment of the switch.
enum CameraBlendType
{
    BlendType_None = 0,
    BlendType_Filtered = 1,
    BlendType_Linear = 2,
    NumBlendTypes = 3
};
