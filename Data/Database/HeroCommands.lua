-- The player character's command interpreter: it turns the remote's key maps into the commands the
-- locomotion reads, the nunchuk stick into a walk and a turn, a held "Player_Jump" into a jump and a
-- held "Player_VenomCharge" into aiming.
HeroCommands = {}
HeroCommands.__index = HeroCommands

-- What the locomotion state reads each frame.
HeroInput = { forward = 0, turn = 0, jump = false, aim = false }

function HeroCommands:New()
    return setmetatable({}, self)
end

function HeroCommands:Continuous()
    local me = Engine.CastToCharacterEntity(Engine.GetCurrentCharacterHandle())
    local player = me:GetPlayer()
    HeroInput.forward = Engine.GetPlayerAnalogValueY("Player_LeftAxis", player)
    HeroInput.turn = Engine.GetPlayerAnalogValueX("Player_LeftAxis", player)
    HeroInput.jump = Engine.GetPlayerKeyDown("Player_Jump", player)
    HeroInput.aim = Engine.GetPlayerKeyDown("Player_VenomCharge", player)
end

function HeroCommands:Locomotion()
end

function HeroCommands:Fall()
end
