-- The widow lays a web trap where it stands every second; the fourth finds all three of its webs
-- standing and is refused.
WidowLay = {}
WidowLay.__index = WidowLay

local kInterval = 1.0   -- seconds between webs
local kAsks = 4

function WidowLay:New()
    return setmetatable({ clock = 0, asked = 0 }, self)
end

function WidowLay:OnEvent(channel, event)
end

function WidowLay:OnEnter()
end

function WidowLay:OnExit()
end

function WidowLay:Tick(deltaSeconds)
    self.clock = self.clock + deltaSeconds
    if self.asked >= kAsks or self.clock < kInterval * (self.asked + 1) then
        return
    end
    self.asked = self.asked + 1
    local args = Engine.GetSendEventArgs()
    args:ClearArgs()
    args:AddEntityHandle(Widow.handle)
    Engine.SendEvent(Widow.Me():GetChannelName(), "LayWebTrap")
end
