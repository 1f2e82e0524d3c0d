-- The player character's walk: along its own look at its tuned speed, turning about its own up, so it
-- walks up walls and along ceilings once the surface alignment has turned it onto them. A jump lets
-- go of the surface it clings to.
HeroLocomotion = {}
HeroLocomotion.__index = HeroLocomotion

local kTurnRate = 1.5   -- radians a second at full stick

function HeroLocomotion:New()
    return setmetatable({}, self)
end

function HeroLocomotion:OnEvent(channel, event)
end

function HeroLocomotion:OnEnter()
end

function HeroLocomotion:OnExit()
end

function HeroLocomotion:Tick(deltaSeconds)
    local me = Engine.CastToCharacterEntity(Engine.GetCurrentCharacterHandle())
    print(string.format("TRACE loco forward %g turn %g", HeroInput.forward, HeroInput.turn))
    if HeroInput.jump then
        local up = Engine.Vector()
        local matrix = Engine.Matrix()
        me:GetProposedWorldMatrix(matrix)
        matrix:GetUp(up)
        print(string.format("Hero: jump from %s", me:GetCurrentSurfaceType() == Engine.TraversableType_Ceiling and "the ceiling"
                            or "the ground"))
        me:SetFalling(true)
        return
    end
    local matrix = Engine.Matrix()
    me:GetProposedWorldMatrix(matrix)
    local up, look, position = Engine.Vector(), Engine.Vector(), Engine.Vector()
    matrix:GetUp(up)
    matrix:GetLook(look)
    matrix:GetTranslation(position)
    if HeroInput.turn ~= 0 then
        local turned = Engine.Vector()
        Engine.Rotate(turned, look, up, -HeroInput.turn * kTurnRate * deltaSeconds)
        look = turned
        matrix:SetOrientation(look, up)
    end
    if HeroInput.forward > 0.1 then
        local step = Engine.Vector()
        Engine.Scale(step, look, me:GetTuningVarFloat("BaseSpeed") * HeroInput.forward * deltaSeconds)
        Engine.Add(position, position, step)
        matrix:SetTranslation(position)
    end
    me:SetProposedWorldMatrix(matrix)
end
