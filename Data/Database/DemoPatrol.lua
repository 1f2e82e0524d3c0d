-- The demo machine's patrol: every "Script" "Test" pulse moves the marker "CameraTarget" one step
-- along x; after three steps the machine rests again.
DemoPatrol = {}
DemoPatrol.__index = DemoPatrol

function DemoPatrol:New()
    return setmetatable({ steps = 0 }, self)
end

function DemoPatrol:OnEvent(channel, event)
    if channel == "Script" and event == "Register" then
        Engine.RegisterEventHandler("Script", "Test")
        return
    end
    local handle = Engine.GetSceneManager():GetEntityFromLookup("CameraTarget")
    local target = handle and Engine.CastToEntity(handle)
    if target == nil then
        return
    end
    local position = Engine.Vector()
    target:GetPosition(position)
    local x = position:GetX() + 25
    position:SetX(x)
    target:SetProposedPosition(position)
    self.steps = self.steps + 1
    print(string.format("DemoPatrol: %s moved CameraTarget to x = %g", event, x))
end

function DemoPatrol:OnEnter()
    self.steps = 0
    print("DemoPatrol: patrolling")
end

function DemoPatrol:OnExit()
end

function DemoPatrol:Tick(deltaSeconds)
    if self.steps >= 3 then
        local machine = Engine.GetCurrentStateMachine()
        machine:FollowLink(machine:GetLink(machine:GetCurrentState(), "Rest"))
    end
end
