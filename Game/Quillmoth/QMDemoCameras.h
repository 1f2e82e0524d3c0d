// The demo level's cameras at work until the player's character walks: a figure of the level walks a
// fixed route in the player's place and the follow camera follows it; it passes camera triggers into
// and out of the region camera over the burrow's mouth; a landing crate shakes the view. The run's
// log names the behaviour in use once a second and counts the frames the view spent inside geometry.
#pragma once

namespace QMDemoCameras
{
// After the level's scene is in: picks the walker, starts the follow camera.
void Start();
void Tick(float deltaSeconds);
// Before the main camera goes.
void Stop();
} // namespace QMDemoCameras
