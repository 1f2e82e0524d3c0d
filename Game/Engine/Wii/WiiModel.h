// The console's model.
#pragma once

#include "Engine/Model.h"

class WiiModel : public Model
{
};
