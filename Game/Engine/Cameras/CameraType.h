#pragma once

// The camera behaviour kinds; scripts see the same names and values.
enum CameraType
{
    CameraType_Fly = 0,
    CameraType_Follow3D = 1,
    CameraType_Region = 2,
    CameraType_Cut = 3,
    CameraType_Combat = 4,
    CameraType_Combat2 = 5,
    CameraType_Aiming = 6,
    CameraType_Climb = 7,
    CameraType_Editor = 8,
    CameraType_TotalCameras = 9
};

// How a camera switch blends from the view at the moment of the switch.
enum CameraBlendType
{
    BlendType_None = 0,
    BlendType_Filtered = 1,
    BlendType_Linear = 2,
    NumBlendTypes = 3
};
