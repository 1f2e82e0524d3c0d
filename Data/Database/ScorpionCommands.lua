-- The burrow scorpion's command interpreter: the AI decides in its states, so there is nothing to read.
ScorpionCommands = {}
ScorpionCommands.__index = ScorpionCommands

function ScorpionCommands:New()
    return setmetatable({}, self)
end

function ScorpionCommands:Continuous()
end

function ScorpionCommands:Patrol()
end

function ScorpionCommands:Engage()
end

function ScorpionCommands:Defeated()
end
