-- The scorpion takes the position slot around the player that it comes from, closes in, and strikes
-- whenever the encounter hands it the attack turn. The player's character hits back with its venom key;
-- out of hit points, the scorpion is defeated.
ScorpionEngage = {}
ScorpionEngage.__index = ScorpionEngage

local kSlotDistance = 70    -- centimetres from the player's character
local kStrikeTime = 0.5     -- seconds a strike lasts
local kVenomDamage = 40

function ScorpionEngage:New()
    return setmetatable({ striking = 0, struck = false, hasSlot = false, slot = nil }, self)
end

function ScorpionEngage:OnEvent(channel, event)
end

-- The slot the scorpion's direction from the player falls in, in the player's frame.
function ScorpionEngage:TakeSlot(player, at)
    local me = Scorpion.Me()
    local manager = me:GetEncounterManager()
    local matrix = Engine.Matrix()
    player:GetWorldMatrix(matrix)
    local right, look, position, d = Engine.Vector(), Engine.Vector(), Engine.Vector(), Engine.Vector()
    matrix:GetRight(right)
    matrix:GetLook(look)
    me:GetPosition(position)
    Engine.Subtract(d, position, at)
    local direction = Engine.Vector()
    direction:Set(Engine.DotProduct(d, right), 0, Engine.DotProduct(d, look))
    local wanted, right2, granted = Engine.Vector(), Engine.Vector(), Engine.Vector()
    manager:GetCurrentPositionSlot(direction, wanted, right2)
    if manager:RequestPosition(Scorpion.handle, wanted, granted) then
        self.hasSlot = true
        self.slot = granted
        print(string.format("Scorpion: takes the slot %.0f %.0f %.0f around Player1", granted:GetX(), granted:GetY(),
                            granted:GetZ()))
    end
end

function ScorpionEngage:OnEnter()
    self.striking = 0
    self.struck = false
    self.hasSlot = false
    local player, at = Scorpion.Player()
    if player ~= nil then
        self:TakeSlot(player, at)
    end
end

function ScorpionEngage:OnExit()
end

function ScorpionEngage:Announce(started)
    local args = Engine.GetSendEventArgs()
    args:ClearArgs()
    args:AddEntityHandle(Scorpion.handle)
    args:AddInt(started)
    args:AddString("Strike")
    Engine.SendEvent("EncounterManager", "AttackAnnounce")
end

function ScorpionEngage:Defeat()
    local me = Scorpion.Me()
    if self.striking > 0 then
        self:Announce(0)
    end
    print("Scorpion: defeated")
    local args = Engine.GetSendEventArgs()
    args:ClearArgs()
    args:AddEntityHandle(Scorpion.handle)
    Engine.SendEvent("EncounterManager", "NPCLeftEncounter")
    args:ClearArgs()
    args:AddEntityHandle(Scorpion.handle)
    args:AddFloat(me:GetRespawnTime())
    Engine.SendEvent(me:GetChannelName(), "Die")
    Scorpion.FollowLink("defeated")
end

function ScorpionEngage:Tick(deltaSeconds)
    local me = Scorpion.Me()
    local player, at = Scorpion.Player()
    if player == nil then
        return
    end
    local position = Engine.Vector()
    me:GetPosition(position)
    local distance = Scorpion.Distance(position, at)
    -- The player's character stings back once the scorpion has come to strike it.
    if self.struck and Engine.GetPlayerKeyPressed("Player_VenomCharge", player:GetPlayer()) and
        distance < 2 * kSlotDistance + 60 then
        Scorpion.health = Scorpion.health - kVenomDamage
        print(string.format("Scorpion: stung by Player1, %d hit points left", math.max(Scorpion.health, 0)))
        if Scorpion.health <= 0 then
            self:Defeat()
            return
        end
    end
    if not self.hasSlot then
        self:TakeSlot(player, at)
    end
    -- Its place around the player, turned into the player's frame.
    local target = Engine.Vector()
    Engine.CopyVector(target, at)
    if self.slot ~= nil then
        local offset = Engine.Vector()
        Engine.Scale(offset, self.slot, kSlotDistance)
        local turned = me:GetEncounterManager():AlignToPlayerOrientation(offset, Engine.Vector(0, 1, 0))
        local matrix = Engine.Matrix()
        player:GetWorldMatrix(matrix)
        local right, look = Engine.Vector(), Engine.Vector()
        matrix:GetRight(right)
        matrix:GetLook(look)
        local world, part = Engine.Vector(), Engine.Vector()
        Engine.Scale(world, right, turned:GetX())
        Engine.Scale(part, look, turned:GetZ())
        Engine.Add(world, world, part)
        Engine.Add(target, target, world)
    end
    if self.striking > 0 then
        self.striking = self.striking - deltaSeconds
        if self.striking <= 0 then
            self:Announce(0)
        end
        return
    end
    local left = Scorpion.StepTowards(target, me:GetTuningVarFloat("BaseSpeed") * deltaSeconds)
    if distance <= me:GetTuningVarFloat("StrikeDistanceThreshold") or left < 5 then
        if me:GetEncounterManager():RequestAttack(Scorpion.handle, me:GetTuningVarFloat("AttackMinSleepTime")) then
            self.striking = kStrikeTime
            self.struck = true
            print(string.format("Scorpion: strikes Player1 from %.0f cm", distance))
            self:Announce(1)
        end
    end
end
