-- The sparring partner's object script: a character of the player's kind that stands its ground on
-- the meadow for the player to square up to.
SparrerObject = {}
SparrerObject.__index = SparrerObject

function SparrerObject:New()
    return setmetatable({}, self)
end

function SparrerObject:Initialize()
    local me = Engine.CastToCharacterEntity(Engine.GetCurrentCharacterHandle())
    me:StartAnimTree("HeroRun")
    me:ToggleGroundAlignment(true)
    print("Sparrer: ready")
end

function SparrerObject:OnEvent(channel, event)
end

function SparrerObject:Tick(deltaSeconds)
end
