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
