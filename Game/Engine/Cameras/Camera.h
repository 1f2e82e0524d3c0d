// The camera with its view frustum.
#pragma once

class Camera
{
public:
    virtual ~Camera() {}
};
