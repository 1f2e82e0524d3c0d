-- The demo machine's patrol: every "Script" "Test" pulse moves the marker "CameraTarget" one step
-- along x; after three steps the machine rests again.
DemoPatrol = {}
DemoPatrol.__index = DemoPatrol

function DemoPatrol:New()
    return setmetatable({ steps = 0 }, self)
end

function DemoPatrol:OnEvent(channel, event)
    if channel == "Script" and event == "Register" then
        RegisterEventHandler("Script", "Test")
        return
    end
    local handle = GetSceneManager():GetEntityFromLookup("CameraTarget")
    local target = handle and CastToEntity(handle)
    if target == nil then
        return
    end
    local x, y, z = target:GetPosition()
    x = x + 25
    target:SetProposedPosition(x, y, z)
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
        GetCurrentStateMachine():FollowLink("Rest")
    end
end
