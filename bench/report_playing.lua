-- SPDX-License-Identifier: GPL-2.0-or-later
-- Loaded into mpv by bench/run_bench.py for the HD and 4K figures: prints
-- "started" when the first frame is shown, and at the end of the file
-- "ended" and mpv's own counts of the frames it dropped, as the Vidomira
-- driver reports its own.
local dropped, decoder_dropped = 0, 0
mp.observe_property("frame-drop-count", "number", function(_, n)
    if n then dropped = n end
end)
mp.observe_property("decoder-frame-drop-count", "number", function(_, n)
    if n then decoder_dropped = n end
end)
local started = false
mp.register_event("playback-restart", function()
    if not started then
        started = true
        io.stdout:write("started\n")
        io.stdout:flush()
    end
end)
mp.register_event("end-file", function()
    io.stdout:write(string.format("ended\nframe_drop_count %d\ndecoder_frame_drop_count %d\n",
                                  dropped, decoder_dropped))
    io.stdout:flush()
end)
