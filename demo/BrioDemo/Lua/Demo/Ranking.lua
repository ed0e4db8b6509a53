-- The ranking the main window lists: 10,000 players, the local player among
-- them at the place their best score earns. The others are made up from
-- their rank (no storage): names from a syllable table, scores falling with rank.
local Ranking = { count = 10000 }

local FIRST = { "Aiko", "Bo", "Chen", "Dara", "Eli", "Fei", "Gus", "Hana", "Ivo", "Jun", "Kira",
                "Lei", "Milo", "Nia", "Oskar", "Ping", "Quinn", "Rui", "Sana", "Tao", "Uma",
                "Vik", "Wen", "Xia", "Yuki", "Zoe" }
local TOP = 90

-- The score of the made-up player at `place` (0-based among the others): a few
-- at the top, many further down.
local function scoreAt(place)
    return 1 + math.floor((TOP - 1) * (1 - math.sqrt(place / (Ranking.count - 2))) + 0.5)
end

-- The player's place: after every made-up player with a higher score.
function Ranking.PlayerRank(best)
    local lo, hi = 0, Ranking.count - 1
    while lo < hi do
        local mid = (lo + hi) // 2
        if scoreAt(mid) > best then lo = mid + 1 else hi = mid end
    end
    return lo
end

-- The entry at `index` (0-based) with the player `name` holding `best`:
-- rank (1-based), name, score and whether it is the player.
function Ranking.Entry(index, name, best)
    local mine = Ranking.PlayerRank(best)
    if index == mine then return index + 1, name, best, true end
    local place = index < mine and index or index - 1
    local who = FIRST[place % #FIRST + 1] .. (place >= #FIRST and tostring(place // #FIRST) or "")
    return index + 1, who, scoreAt(place), false
end

return Ranking
