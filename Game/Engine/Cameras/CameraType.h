#pragma once

enum CameraType
{
    CameraType_Editor = 8
};
