-- SPDX-License-Identifier: GPL-2.0-or-later
-- Loaded into mpv by bench/run_bench.py for the start-up figure: prints
-- "idle" the moment mpv has started up and sits idle, then ends mpv.
mp.observe_property("idle-active", "bool", function(_, idle)
    if idle then
        io.stdout:write("idle\n")
        io.stdout:flush()
        mp.commandv("quit")
    end
end)
