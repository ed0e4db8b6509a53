-- Entry script of the demo game: the shell runs this file, then calls Main().
function Main()
    print("BrioDemo: Main")
end

function OnLevelWasLoaded(level)
    print("BrioDemo: scene loaded, build index " .. tostring(level))
end
