-- The demo level's global values, ticked by the game root each frame: every half second a "Script"
-- "Test" pulse goes out, and the demo machine's patrol takes a step on each.
GlobalVarsPulseSeconds = 0

function TickGlobalVars(deltaSeconds)
    GlobalVarsPulseSeconds = GlobalVarsPulseSeconds + deltaSeconds
    if GlobalVarsPulseSeconds >= 0.5 then
        GlobalVarsPulseSeconds = 0
        Engine.GetSendEventArgs():ClearArgs()
        Engine.SendEvent("Script", "Test")
    end
end
