-- Defeated, the scorpion lies out of sight and crawls away from the view; the respawn manager brings
-- it back once its delay has run out and it lies behind the main camera.
ScorpionDefeated = {}
ScorpionDefeated.__index = ScorpionDefeated

local kCrawlSpeed = 300  -- centimetres a second, unseen

function ScorpionDefeated:New()
    return setmetatable({}, self)
end

function ScorpionDefeated:OnEvent(channel, event)
end

function ScorpionDefeated:OnEnter()
    Scorpion.Me():Show(false)
end

function ScorpionDefeated:OnExit()
end

function ScorpionDefeated:Tick(deltaSeconds)
    local camera = Engine.GetSceneManager():GetEntityFromLookup("MainCamera")
    if camera == nil then
        return
    end
    local view = Engine.Matrix()
    Engine.CastToCameraBehaviorEntity(camera):GetWorldMatrix(view)
    local look, position, away = Engine.Vector(), Engine.Vector(), Engine.Vector()
    view:GetLook(look)
    look:SetY(0)
    Engine.Normalize(look, look)
    Scorpion.Me():GetPosition(position)
    Engine.Scale(away, look, -100)
    Engine.Add(away, position, away)
    Scorpion.StepTowards(away, kCrawlSpeed * deltaSeconds)
end
