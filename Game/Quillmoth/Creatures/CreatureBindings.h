// The game's creature families in the Lua module "Engine": the classes of four kinds, the rattlesnake's
// cast, the encounter manager's class and the character's way to it.
#pragma once

namespace CreatureBindings
{
// Adds the families each time the module opens; before the Lua host starts.
void Install();
} // namespace CreatureBindings
