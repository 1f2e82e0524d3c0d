-- The player character's object script: it lets the character walk on walls and ceilings, starts its
-- run, and reports each second where it stands and on which kind of surface.
HeroObject = {}
HeroObject.__index = HeroObject

local kSurfaceNames = {
    [0] = "TraversableType_None", [2] = "TraversableType_Ground", [4] = "TraversableType_Wall",
    [8] = "TraversableType_Ceiling", [16] = "TraversableType_Diggable", [32] = "TraversableType_AIOnly",
}

-- The engine asks the state machine to take its "fall" link when the character starts to fall.
function FollowLink_Engine(name)
    local machine = Engine.GetCurrentStateMachine()
    if machine == nil or machine:GetCurrentState() == nil then
        return
    end
    local link = machine:GetLink(machine:GetCurrentState(), name)
    if link ~= nil then
        machine:FollowLink(link)
    end
end

function HeroObject:New()
    return setmetatable({ clock = 0, nextReport = 1 }, self)
end

function HeroObject:Character()
    return Engine.CastToCharacterEntity(Engine.GetCurrentCharacterHandle())
end

function HeroObject:Initialize()
    local me = self:Character()
    me:ToggleWallTraversable(true)
    me:ToggleCeilingTraversable(true)
    me:StartAnimTree("HeroRun")
    me:ToggleGroundAlignment(true)
    print(string.format("Hero: ready, radius %.1f, tuned speed %.0f", me:GetRadius(), me:GetTuningVarFloat("BaseSpeed")))
end

function HeroObject:OnEvent(channel, event)
end

function HeroObject:Tick(deltaSeconds)
    self.clock = self.clock + deltaSeconds
    self:TickLevelGameplay()
    if self.clock < self.nextReport then
        return
    end
    self.nextReport = self.nextReport + 1
    local me = self:Character()
    local position = Engine.Vector()
    me:GetPosition(position)
    local kind = kSurfaceNames[me:GetCurrentSurfaceType()] or "TraversableType_None"
    print(string.format("Hero at %.0f %.0f %.0f on %s%s", position:GetX(), position:GetY(), position:GetZ(), kind,
                        me:IsFalling() and " falling" or ""))
end

-- The level's gameplay as the character meets it: it picks up each gem it comes close to and shows
-- the count on the HUD, reports the jump spot by the wall when it stands in its cone, shoots its web
-- at the wall once, and a silk strand from itself to the wall.
local kGemNames = { "Gem1", "Gem2", "Gem3" }
local kGemReach = 50

function HeroObject:SendTo(entity, event, fill)
    local args = Engine.GetSendEventArgs()
    args:ClearArgs()
    fill(args)
    Engine.SendEvent(entity:GetChannelName(), event)
end

function HeroObject:TickLevelGameplay()
    local scene = Engine.GetSceneManager()
    local me = self:Character()
    self.gems = self.gems or 0
    for _, name in ipairs(kGemNames) do
        local handle = scene:GetEntityFromLookup(name)
        local gem = handle ~= nil and Engine.CastToCollectibleEntity(handle) or nil
        if gem ~= nil and gem:IsEnabled() and Engine.GetDistanceSquaredBetween(me, gem) < kGemReach * kGemReach then
            self:SendTo(gem, "Consume", function(args) args:AddEntityHandle(handle) end)
            if not gem:IsEnabled() then
                self.gems = self.gems + 1
                print(string.format("Hero: picked up %s, %d gems", name, self.gems))
                local hud = Engine.CastToUIFlashEntity(scene:GetEntityFromLookup("HUD"))
                hud:SetVariableInt("gems", self.gems)
                hud:Invoke("OnGems")
            end
        end
    end
    local spotHandle = scene:GetEntityFromLookup("JumpToOverhang")
    local spot = spotHandle ~= nil and Engine.CastToJumpSpotEntity(spotHandle) or nil
    if spot ~= nil and spot:IsInRange() ~= (self.inJumpCone or false) then
        self.inJumpCone = spot:IsInRange()
        print("Hero: " .. (self.inJumpCone and "in" or "out of") .. " the cone of the jump spot JumpToOverhang")
    end
    if not self.fired and self.clock >= 0.3 then
        self.fired = true
        local manager = Engine.CastToProjectileManagerEntity(scene:GetEntityFromLookup("Projectiles"))
        local from = Engine.Vector()
        me:GetPosition(from)
        -- From the character's mouth, clear of its own body.
        from:SetX(from:GetX() + 50)
        from:SetY(from:GetY() + 30)
        local free = manager:FireProjectile("WebShot", from, Engine.Vector(1, 0, 0), Engine.Vector(0, 1, 0),
                                            Engine.GetCurrentCharacterHandle())
        print(string.format("Hero: fires a web shot from %.0f %.0f %.0f (%s)", from:GetX(), from:GetY(), from:GetZ(),
                            free and "a free one" or "taken over"))
        local silk = scene:GetEntityFromLookup("SilkLine")
        local wall = scene:GetEntityFromLookup("ClimbWall")
        if silk ~= nil and wall ~= nil then
            self:SendTo(Engine.CastToSilkLineEntity(silk), "Fire", function(args)
                args:AddEntityHandle(silk)
                args:AddFloat(0.5)
                args:AddEntityHandle(Engine.GetCurrentCharacterHandle())
                args:AddString("")
                args:AddEntityHandle(wall)
                args:AddString("")
            end)
        end
    end
end
