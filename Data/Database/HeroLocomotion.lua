-- The player character's walk: along its own look at its tuned speed, turning about its own up, so it
-- walks up walls and along ceilings once the surface alignment has turned it onto them. The jump key
-- lets go of a ceiling it has clung to for a moment; on the ground and on walls it does nothing. From
-- the wall onto the overhang the climb camera watches the climb, around the level's rock face.
HeroLocomotion = {}
HeroLocomotion.__index = HeroLocomotion

local kTurnRate = 1.5   -- radians a second at full stick
local kClingTime = 0.5  -- seconds on a ceiling before a jump lets go

function HeroLocomotion:New()
    return setmetatable({ ceilingTime = 0, climbing = false }, self)
end

function HeroLocomotion:OnEvent(channel, event)
end

function HeroLocomotion:OnEnter()
end

function HeroLocomotion:OnExit()
end

-- On a wall the climb camera takes the view; back on the ground the view returns to the camera the
-- triggers chose.
local kGroundTime = 0.5  -- seconds back on the ground before the climb is over

function HeroLocomotion:WatchClimb(me, deltaSeconds)
    local surface = me:GetCurrentSurfaceType()
    if surface == Engine.TraversableType_Ground then
        self.groundTime = (self.groundTime or 0) + deltaSeconds
    else
        self.groundTime = 0
    end
    local climbing = surface == Engine.TraversableType_Wall or
                     (self.climbing and self.groundTime < kGroundTime)
    if climbing == self.climbing then
        return
    end
    self.climbing = climbing
    local scene = Engine.GetSceneManager()
    local camera = scene:GetEntityFromLookup("MainCamera")
    local rock = scene:GetEntityFromLookup("ClimbRock")
    if camera == nil or rock == nil then
        return
    end
    print(climbing and "Hero: climbing" or "Hero: done climbing")
    Engine.EnableClimbCamera(climbing, camera, Engine.GetCurrentCharacterHandle(), rock, 1, 0.5)
end

-- While the aim key is held the aiming camera looks over the character's shoulder; on release the
-- view goes back to the camera it came from.
function HeroLocomotion:WatchAim()
    if HeroInput.aim == (self.aiming or false) then
        return
    end
    local camera = Engine.CastToCameraBehaviorEntity(Engine.GetSceneManager():GetEntityFromLookup("MainCamera"))
    if camera == nil then
        return
    end
    self.aiming = HeroInput.aim
    if self.aiming then
        print("Hero: aiming")
        camera:SetCurrentBehavior(Engine.CameraType_Aiming, true, 1, 0.3)
    else
        -- A trigger or a cut that took the view meanwhile keeps it.
        print("Hero: done aiming")
        if camera:GetCurrentBehavior() == Engine.CameraType_Aiming then
            camera:RestorePreviousBehavior(true, 1, 0.3)
        end
    end
end

-- Near the sparring partner the second combat camera frames the two; walking away hands the view
-- back to the camera the triggers chose.
local kSparNear = 165
local kSparFar = 240

function HeroLocomotion:WatchSparring(me)
    local scene = Engine.GetSceneManager()
    local partner = scene:GetEntityFromLookup("Sparrer")
    local camera = scene:GetEntityFromLookup("MainCamera")
    local other = partner and Engine.CastToEntity(partner)
    if other == nil or camera == nil then
        return
    end
    local mine, theirs = Engine.Vector(), Engine.Vector()
    me:GetPosition(mine)
    other:GetPosition(theirs)
    local dx, dz = theirs:GetX() - mine:GetX(), theirs:GetZ() - mine:GetZ()
    local distance = math.sqrt(dx * dx + dz * dz)
    if not self.sparring and distance < kSparNear then
        self.sparring = true
        print("Hero: squaring up to the sparring partner")
        Engine.EnableCombatCamera2(true, camera, Engine.GetCurrentCharacterHandle(), partner, 1, 0.4)
    elseif self.sparring and distance > kSparFar then
        self.sparring = false
        print("Hero: leaving the sparring partner")
        Engine.EnableCombatCamera2(false, camera, Engine.GetCurrentCharacterHandle(), partner, 1, 0.4)
    end
end

function HeroLocomotion:Tick(deltaSeconds)
    local me = Engine.CastToCharacterEntity(Engine.GetCurrentCharacterHandle())
    self:WatchClimb(me, deltaSeconds)
    self:WatchAim()
    self:WatchSparring(me)
    if me:GetCurrentSurfaceType() == Engine.TraversableType_Ceiling then
        self.ceilingTime = self.ceilingTime + deltaSeconds
    else
        self.ceilingTime = 0
    end
    if HeroInput.jump and self.ceilingTime >= kClingTime then
        local position = Engine.Vector()
        me:GetPosition(position)
        print(string.format("Hero: jump from the ceiling at %.0f %.0f %.0f", position:GetX(), position:GetY(),
                            position:GetZ()))
        self.ceilingTime = 0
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
