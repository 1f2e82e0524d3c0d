-- The demo machine's resting state: after a second it goes patrolling. The first rest also looks at
-- the level through the module's entity classes and says what it saw.
DemoWait = {}
DemoWait.__index = DemoWait

function DemoWait:New()
    return setmetatable({}, self)
end

function DemoWait:OnEvent(channel, event)
end

-- The web spot, the mites' path and the marker, through their own classes and type records; the
-- engine's objects refuse a script's delete, and a script's deleted vector is refused afterwards.
local function DemoWaitLookAround()
    local scene = Engine.GetSceneManager()
    local webHandle = scene:GetEntityFromLookup("Web")
    local web = webHandle and Engine.CastToWebSpotEntity(webHandle)
    if web ~= nil then
        print(string.format("DemoWait: Web is a web spot %s, an animated model %s, a character %s, health %g",
            tostring(web:IsTypeOf(Engine.WebSpotEntity_Type.Id)),
            tostring(web:IsTypeOf(Engine.AnimatedModelEntity_Type.Id)),
            tostring(web:IsTypeOf(Engine.CharacterEntity_Type.Id)), web:GetHealth()))
    end
    local pathHandle = scene:GetEntityFromLookup("MitePath")
    local path = pathHandle and Engine.CastToAIPathEntity(pathHandle)
    if path ~= nil then
        print(string.format("DemoWait: MitePath has %d vertices, tether %g",
            path:GetPath():GetNumVertices(), path:GetTetherDistance()))
    end
    local targetHandle = scene:GetEntityFromLookup("CameraTarget")
    local target = targetHandle and Engine.CastToMarkerEntity(targetHandle)
    if target ~= nil then
        Engine.delete_MarkerEntity(target)
        print("DemoWait: the engine kept " .. target:GetName())
        local graphics = Engine.GetDebugGraphics()
        if graphics ~= nil then
            local axes = Engine.Matrix()
            target:GetWorldMatrix(axes)
            graphics:RenderMatrix(axes, 50)
            print("DemoWait: RenderMatrix drew CameraTarget's axes")
        end
    end
    local scratch = Engine.Vector(1, 2, 3)
    Engine.delete_Vector(scratch)
    local ok, message = pcall(scratch.GetX, scratch)
    print("DemoWait: a deleted vector: " .. (string.gsub(tostring(message), "\n$", "")))
end

function DemoWait:OnEnter()
    print("DemoWait: resting")
    if not DemoWait.lookedAround then
        DemoWait.lookedAround = true
        DemoWaitLookAround()
    end
end

function DemoWait:OnExit()
end

function DemoWait:Tick(deltaSeconds)
    local machine = Engine.GetCurrentStateMachine()
    if machine ~= nil and machine:GetStateDuration() >= 1.0 then
        machine:FollowLink(machine:GetLink(machine:GetCurrentState(), "Go"))
    end
end
