// Dust under the player character's feet: a puff at a hind foot each time the run's clip sets that
// foot down while the character moves on a surface, and at both hind feet when it lands from a fall.
// The log names each puff with where it rose and where the character stood.
#pragma once

namespace QMFootDust
{
// After the level's scene is in: finds the player's character and the dust effect, listens to the
// character's tree events.
void Start();
// Watches for the landing that ends a fall.
void Tick(float deltaSeconds);
// Before the level's entities go.
void Stop();
} // namespace QMFootDust
