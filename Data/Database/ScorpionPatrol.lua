-- The scorpion walks to and fro in the burrow's mouth until the player's character comes within its
-- engage distance; then it joins the encounter and engages.
ScorpionPatrol = {}
ScorpionPatrol.__index = ScorpionPatrol

-- Out of the burrow's mouth towards the meadow and back.
local kPatrolX, kPatrolZ = -200, -150

function ScorpionPatrol:New()
    return setmetatable({ outward = true }, self)
end

function ScorpionPatrol:OnEvent(channel, event)
end

function ScorpionPatrol:OnEnter()
end

function ScorpionPatrol:OnExit()
end

function ScorpionPatrol:Tick(deltaSeconds)
    local me = Scorpion.Me()
    local player, at = Scorpion.Player()
    local position = Engine.Vector()
    me:GetPosition(position)
    if player ~= nil and Scorpion.Distance(position, at) <= me:GetTuningVarFloat("EngageDistanceThreshold") then
        print(string.format("Scorpion: notices Player1 %.0f cm away", Scorpion.Distance(position, at)))
        local args = Engine.GetSendEventArgs()
        args:ClearArgs()
        args:AddEntityHandle(Scorpion.handle)
        args:AddInt(0)
        args:AddFloat(0)
        Engine.SendEvent("EncounterManager", "NPCJoinedEncounter")
        Scorpion.FollowLink("notice")
        return
    end
    local target = Engine.Vector()
    Engine.CopyVector(target, Scorpion.start)
    if self.outward then
        target:SetX(target:GetX() + kPatrolX)
        target:SetZ(target:GetZ() + kPatrolZ)
    end
    local speed = me:GetTuningVarFloat("BaseSpeed")
    if Scorpion.StepTowards(target, speed * deltaSeconds) < 1 then
        self.outward = not self.outward
    end
end
