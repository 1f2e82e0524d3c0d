// A drawable model instance.
#pragma once

class Model
{
public:
    virtual ~Model() {}
};
