-- The front end's videos: the loop behind the menu starts with the front end and plays on.
UI_FrontEnd_VideoManager = {}
UI_FrontEnd_VideoManager.__index = UI_FrontEnd_VideoManager

function UI_FrontEnd_VideoManager:New()
    return setmetatable({ seconds = 0, started = false }, self)
end

function UI_FrontEnd_VideoManager:Initialize()
    print("FrontEndVideos: ready")
end

function UI_FrontEnd_VideoManager:Tick(deltaSeconds)
    self.seconds = self.seconds + deltaSeconds
    if self.started then
        return
    end
    local video = Engine.GetSceneManager():GetEntityFromLookup("FrontEndVideo")
    if video == nil then
        return
    end
    self.started = true
    local args = Engine.GetSendEventArgs()
    args:ClearArgs()
    args:AddEntityHandle(video)
    args:AddString("")
    Engine.SendEvent("VideoEntityChannel", "Play")
    print("FrontEndVideos: playing the front end's loop")
end

function UI_FrontEnd_VideoManager:OnEvent(channel, event)
end
