-- Run by ardour7-lua (Ardour's headless session tool) from ArdourSessionTest: a new session on
-- the Dummy backend, its first capture port (pink noise, about -21 dBFS RMS; its sine has a
-- frequency drawn anew each run, some too low for a guitar cabinet) feeding four tracks, three
-- of them with Tovmark as the first plug-in. Prints "level TRACK CHANNEL DB" for each channel of
-- each track's meter (the largest peak over one second) and "done" at the end.
local folder = os.getenv ("TOV_SESSION_DIR")
assert (folder, "TOV_SESSION_DIR is not set")

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_device_name ("Pink Noise")
AudioEngine:set_sample_rate (48000)
AudioEngine:set_buffer_size (256)
assert (AudioEngine:start (false) == 0, "the Dummy backend did not start")
assert (create_session (folder, "tovmark", 48000), "no session")

local tracks = {}

local function track (name, inputs, strictIo, withPlugin)
	local t = Session:new_audio_track (inputs, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
	                                   ARDOUR.TrackMode.Normal, true):front ()
	t:set_strict_io (strictIo)
	t:input ():disconnect_all (nil)
	for c = 0, inputs - 1 do
		t:input ():audio (c):connect ("system:capture_1")
	end
	t:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
	if withPlugin then
		local p = ARDOUR.LuaAPI.new_plugin (Session, "Tovmark", ARDOUR.PluginType.VST3, "")
		assert (not p:isnil (), "Ardour does not know Tovmark (VST3)")
		assert (t:add_processor_by_index (p, 0, nil, true) == 0, "Tovmark did not go onto " .. name)
	end
	tracks[#tracks + 1] = t
end

-- Ardour's own defaults for a new mono track: one input, Strict I/O on.
track ("Dry", 1, true, false)
track ("Mono", 1, true, true)
track ("MonoToStereo", 1, false, true)
track ("Stereo", 2, true, true)

ARDOUR.LuaAPI.usleep (2000000)
for _, t in ipairs (tracks) do
	t:peak_meter ():reset_max ()
end
ARDOUR.LuaAPI.usleep (1000000)

for _, t in ipairs (tracks) do
	local meter = t:peak_meter ()
	for c = 0, meter:input_streams ():n_audio () - 1 do
		print (string.format ("level %s %d %.2f", t:name (), c, meter:meter_level (c, ARDOUR.MeterType.MeterMaxPeak)))
	end
end
print ("done")
