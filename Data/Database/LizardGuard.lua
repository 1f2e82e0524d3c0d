-- The horned lizard stays where it is and spurts blood at whatever character comes within its
-- range: the nearest one, aimed on the spurt's falling arc at where that character will be when the
-- spurt arrives.
LizardGuard = {}
LizardGuard.__index = LizardGuard

local kTargets = { "Player1", "BurrowScorpion" }
local kReload = 1.5           -- seconds between spurts
local kMinRange = 60          -- closer than this it would rather bite
local kMuzzleVelocity = 500   -- the blood spurt's base muzzle velocity, in cm/s
local kGravity = 981          -- the spurt's arc falls 490.5 cm in its first second
local kAimHeight = 15         -- above a character's feet: the middle of its body

function LizardGuard:New()
    return setmetatable({ reload = 0, last = {} }, self)
end

function LizardGuard:OnEvent(channel, event)
end

function LizardGuard:OnEnter()
end

function LizardGuard:OnExit()
end

-- The direction (and its up) that puts a spurt fired from `from` at `target` on the low arc; nil when
-- the target is out of the shot's reach.
local function AimAt(from, target)
    local dx, dz = target:GetX() - from:GetX(), target:GetZ() - from:GetZ()
    local h = target:GetY() - from:GetY()
    local d = math.sqrt(dx * dx + dz * dz)
    if d < 1 then
        return nil
    end
    local v2 = kMuzzleVelocity * kMuzzleVelocity
    local root = v2 * v2 - kGravity * (kGravity * d * d + 2 * h * v2)
    if root < 0 then
        return nil
    end
    local angle = math.atan((v2 - math.sqrt(root)) / (kGravity * d))
    local c, s = math.cos(angle), math.sin(angle)
    local hx, hz = dx / d, dz / d
    return Engine.Vector(hx * c, s, hz * c), Engine.Vector(-hx * s, c, -hz * s), d / (kMuzzleVelocity * c)
end

function LizardGuard:Tick(deltaSeconds)
    self.reload = math.max(self.reload - deltaSeconds, 0)
    local me = Lizard.Me()
    local scene = Engine.GetSceneManager()
    local here = Engine.Vector()
    me:GetPosition(here)
    local best, bestName, bestDistance, bestVelocity = nil, nil, me:GetTuningVarFloat("BloodSpurtRange"), nil
    for _, name in ipairs(kTargets) do
        local handle = scene:GetEntityFromLookup(name)
        local other = handle ~= nil and Engine.CastToCharacterEntity(handle) or nil
        if other ~= nil then
            local at = Engine.Vector()
            other:GetPosition(at)
            -- Its speed over the last frame, to lead it by the shot's flight time.
            local velocity = nil
            local last = self.last[name]
            if last ~= nil and deltaSeconds > 0 then
                velocity = Engine.Vector()
                Engine.Subtract(velocity, at, last)
                Engine.Scale(velocity, velocity, 1 / deltaSeconds)
            end
            self.last[name] = at
            local d = Engine.Vector()
            Engine.Subtract(d, at, here)
            d:SetY(0)
            local distance = Engine.Magnitude(d)
            if velocity ~= nil and distance >= kMinRange and distance <= bestDistance then
                best, bestName, bestDistance, bestVelocity = at, name, distance, velocity
            end
        end
    end
    if best == nil or self.reload > 0 then
        return
    end
    local from = Lizard.Muzzle()
    local target = Engine.Vector()
    Engine.CopyVector(target, best)
    target:SetY(target:GetY() + kAimHeight)
    local aim, up, flight = AimAt(from, target)
    if aim == nil then
        return
    end
    -- A second pass aims where the target will be after the flight.
    local lead = Engine.Vector()
    Engine.Scale(lead, bestVelocity, flight)
    lead:SetY(0)
    Engine.Add(target, target, lead)
    aim, up = AimAt(from, target)
    if aim == nil then
        return
    end
    self.reload = kReload
    Lizard.aim, Lizard.up, Lizard.targetName = aim, up, bestName
    local args = Engine.GetSendEventArgs()
    args:ClearArgs()
    args:AddEntityHandle(Lizard.handle)
    Engine.SendEvent(me:GetChannelName(), "BloodSpurt")
end
