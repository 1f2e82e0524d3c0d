-- The burrow widow's object script: it hears its kind's "LayWebTrapFailed", the answer to a web asked
-- for when none may be laid.
WidowObject = {}
WidowObject.__index = WidowObject

Widow = { handle = nil }

function Widow.Me()
    return Engine.CastToCharacterEntity(Widow.handle)
end

function WidowObject:New()
    return setmetatable({}, self)
end

function WidowObject:Initialize()
    Widow.handle = Engine.GetCurrentCharacterHandle()
    Engine.RegisterEventHandler(Widow.Me():GetChannelName(), "LayWebTrapFailed")
    print(string.format("Widow: %s spins its webs in the burrow", Widow.Me():GetName()))
end

function WidowObject:OnEvent(channel, event)
    if event == "LayWebTrapFailed" then
        print("Widow: no web left to lay")
    end
end

function WidowObject:Tick(deltaSeconds)
end
