-- The player character's fall: the engine carries it down; on landing it walks again.
HeroFall = {}
HeroFall.__index = HeroFall

function HeroFall:New()
    return setmetatable({}, self)
end

function HeroFall:OnEvent(channel, event)
end

function HeroFall:OnEnter()
    print("Hero: falling")
end

function HeroFall:OnExit()
end

function HeroFall:Tick(deltaSeconds)
end

function HeroFall:HitGround()
    local me = Engine.CastToCharacterEntity(Engine.GetCurrentCharacterHandle())
    local position = Engine.Vector()
    me:GetPosition(position)
    print(string.format("Hero: landed at %.0f %.0f %.0f", position:GetX(), position:GetY(), position:GetZ()))
    local machine = Engine.GetCurrentStateMachine()
    machine:FollowLink(machine:GetLink(machine:GetCurrentState(), "land"))
end
