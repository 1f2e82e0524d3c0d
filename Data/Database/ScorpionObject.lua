-- The burrow scorpion's object script: it reads its kind's tuning, keeps its health, and answers the
-- respawn manager's "Respawn" by standing up where it is and patrolling again.
ScorpionObject = {}
ScorpionObject.__index = ScorpionObject

-- What the scorpion's states share.
Scorpion = { health = 0, handle = nil, start = nil }

function Scorpion.Me()
    return Engine.CastToCharacterEntity(Scorpion.handle)
end

-- Where the player's character stands, and the character itself; nil when the level has none.
function Scorpion.Player()
    local handle = Engine.GetSceneManager():GetEntityFromLookup("Player1")
    if handle == nil then
        return nil, nil
    end
    local player = Engine.CastToCharacterEntity(handle)
    local at = Engine.Vector()
    player:GetPosition(at)
    return player, at, handle
end

function Scorpion.Distance(a, b)
    local d = Engine.Vector()
    Engine.Subtract(d, a, b)
    d:SetY(0)
    return Engine.Magnitude(d)
end

-- One step of at most `step` towards `target`, facing it, on the ground plane.
function Scorpion.StepTowards(target, step)
    local me = Scorpion.Me()
    local matrix = Engine.Matrix()
    me:GetProposedWorldMatrix(matrix)
    local position, up = Engine.Vector(), Engine.Vector()
    matrix:GetTranslation(position)
    matrix:GetUp(up)
    local d = Engine.Vector()
    Engine.Subtract(d, target, position)
    d:SetY(0)
    local length = Engine.Magnitude(d)
    if length < 0.5 then
        return 0
    end
    Engine.Normalize(d, d)
    matrix:SetOrientation(d, up)
    local moved = Engine.Vector()
    Engine.Scale(moved, d, math.min(step, length))
    Engine.Add(position, position, moved)
    matrix:SetTranslation(position)
    me:SetProposedWorldMatrix(matrix)
    return length
end

function Scorpion.FollowLink(name)
    local machine = Scorpion.Me():GetStateMachine()
    local link = machine:GetLink(machine:GetCurrentState(), name)
    if link ~= nil then
        machine:FollowLink(link)
    end
end

function ScorpionObject:New()
    return setmetatable({ clock = 0, nextReport = 1 }, self)
end

function ScorpionObject:Initialize()
    Scorpion.handle = Engine.GetCurrentCharacterHandle()
    local me = Scorpion.Me()
    Scorpion.health = me:GetTuningVarFloat("MaxHitPoints")
    Scorpion.start = Engine.Vector()
    me:GetPosition(Scorpion.start)
    Engine.RegisterEventHandler(me:GetChannelName(), "Respawn")
    Engine.RegisterEventHandler(me:GetChannelName(), "OnProjectileCollisionDetected")
    print(string.format("Scorpion: %s patrols the burrow, %d hit points, notices at %.0f cm, strikes at %.0f cm",
                        me:GetName(), Scorpion.health, me:GetTuningVarFloat("EngageDistanceThreshold"),
                        me:GetTuningVarFloat("StrikeDistanceThreshold")))
end

function ScorpionObject:OnEvent(channel, event)
    if event == "OnProjectileCollisionDetected" then
        local args = Engine.GetReceiveEventArgs()
        args:GetEntityHandle()
        local shot = args:GetProjectile()
        print(string.format("Scorpion: hit by a %s", shot ~= nil and shot.m_pProjectileDesc.m_Name or "projectile"))
        return
    end
    if event ~= "Respawn" then
        return
    end
    local me = Scorpion.Me()
    local at = Engine.Vector()
    me:GetPosition(at)
    Scorpion.health = me:GetTuningVarFloat("MaxHitPoints")
    me:Show(true)
    print(string.format("Scorpion: respawned at %.0f %.0f %.0f", at:GetX(), at:GetY(), at:GetZ()))
    Scorpion.FollowLink("respawn")
end

function ScorpionObject:Tick(deltaSeconds)
    self.clock = self.clock + deltaSeconds
    if self.clock < self.nextReport then
        return
    end
    self.nextReport = self.nextReport + 1
    local me = Scorpion.Me()
    local at = Engine.Vector()
    me:GetPosition(at)
    local machine = me:GetStateMachine()
    local state = machine ~= nil and machine:GetCurrentState() ~= nil and machine:GetCurrentState():GetName() or "none"
    print(string.format("Scorpion at %.0f %.0f %.0f in %s", at:GetX(), at:GetY(), at:GetZ(), state))
end
