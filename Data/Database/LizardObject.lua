-- The burrow's horned lizard's object script: its kind's "BloodSpurt" is answered here, by squirting
-- the blood spurt from its eyes at the aim its guard state chose, then "BloodSpurtCompleted".
LizardObject = {}
LizardObject.__index = LizardObject

-- What the lizard's state and object script share: the aim of the next spurt.
Lizard = { handle = nil, aim = nil, up = nil, targetName = nil }

function Lizard.Me()
    return Engine.CastToCharacterEntity(Lizard.handle)
end

-- The launch point: above the lizard's head, where its own body does not stand in the way.
function Lizard.Muzzle()
    local at = Engine.Vector()
    Lizard.Me():GetPosition(at)
    at:SetY(at:GetY() + 25)
    return at
end

function LizardObject:New()
    return setmetatable({}, self)
end

function LizardObject:Initialize()
    Lizard.handle = Engine.GetCurrentCharacterHandle()
    local me = Lizard.Me()
    Engine.RegisterEventHandler(me:GetChannelName(), "BloodSpurt")
    print(string.format("Lizard: %s guards the burrow, spurts blood up to %.0f cm", me:GetName(),
                        me:GetTuningVarFloat("BloodSpurtRange")))
end

function LizardObject:OnEvent(channel, event)
    if event ~= "BloodSpurt" or Lizard.aim == nil then
        return
    end
    local me = Lizard.Me()
    local scene = Engine.GetSceneManager()
    local manager = Engine.CastToProjectileManagerEntity(scene:GetEntityFromLookup("Projectiles"))
    local from = Lizard.Muzzle()
    local free = manager:FireProjectile("BloodSpurt", from, Lizard.aim, Lizard.up, Lizard.handle)
    print(string.format("Lizard: spurts blood at %s from %.0f %.0f %.0f (%s)", Lizard.targetName,
                        from:GetX(), from:GetY(), from:GetZ(), free and "a free one" or "taken over"))
    local args = Engine.GetSendEventArgs()
    args:ClearArgs()
    args:AddEntityHandle(Lizard.handle)
    Engine.SendEvent(me:GetChannelName(), "BloodSpurtCompleted")
end

function LizardObject:Tick(deltaSeconds)
end
