// The game's root entity; filled in with the game flow.
