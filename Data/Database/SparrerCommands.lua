-- The sparring partner's command interpreter: it gives no commands; the partner only stands.
SparrerCommands = {}
SparrerCommands.__index = SparrerCommands

function SparrerCommands:New()
    return setmetatable({}, self)
end

function SparrerCommands:Continuous()
end

function SparrerCommands:Stand()
end
