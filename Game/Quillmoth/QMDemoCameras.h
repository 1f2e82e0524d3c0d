// The demo level's cameras at work: the player's character binds the behaviours to itself, and this
// watches them. An encounter with a creature gives the view to the combat camera; a landing crate
// shakes the view; the run's log names the behaviour in use and where
// the player stands once a second, and counts the frames the view spent inside geometry.
#pragma once

namespace QMDemoCameras
{
// After the level's scene is in.
void Start();
void Tick(float deltaSeconds);
// Before the main camera goes.
void Stop();
} // namespace QMDemoCameras
