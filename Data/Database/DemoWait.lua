-- The demo machine's resting state: after a second it goes patrolling.
DemoWait = {}
DemoWait.__index = DemoWait

function DemoWait:New()
    return setmetatable({}, self)
end

function DemoWait:OnEvent(channel, event)
end

function DemoWait:OnEnter()
    print("DemoWait: resting")
end

function DemoWait:OnExit()
end

function DemoWait:Tick(deltaSeconds)
    local machine = Engine.GetCurrentStateMachine()
    if machine ~= nil and machine:GetStateDuration() >= 1.0 then
        machine:FollowLink(machine:GetLink(machine:GetCurrentState(), "Go"))
    end
end
