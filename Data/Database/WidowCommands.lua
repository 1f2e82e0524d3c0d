-- The burrow widow's command interpreter: the AI decides in its state, so there is nothing to read.
WidowCommands = {}
WidowCommands.__index = WidowCommands

function WidowCommands:New()
    return setmetatable({}, self)
end

function WidowCommands:Continuous()
end

function WidowCommands:Lay()
end
