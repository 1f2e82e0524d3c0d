// The console's model.
#pragma once

#include "Engine/Render/Model.h"

class WiiModel : public Model
{
};
