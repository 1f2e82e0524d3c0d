-- The burrow's horned lizard's command interpreter: the AI decides in its state, so there is nothing to read.
LizardCommands = {}
LizardCommands.__index = LizardCommands

function LizardCommands:New()
    return setmetatable({}, self)
end

function LizardCommands:Continuous()
end

function LizardCommands:Guard()
end
