-- The sparring partner's one state: it stands where the level puts it.
SparrerStand = {}
SparrerStand.__index = SparrerStand

function SparrerStand:New()
    return setmetatable({}, self)
end

function SparrerStand:OnEvent(channel, event)
end

function SparrerStand:OnEnter()
end

function SparrerStand:OnExit()
end

function SparrerStand:Tick(deltaSeconds)
end
