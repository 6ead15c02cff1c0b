-- An Ardour session, made headless through ardour7-lua, in which one track keys Orvane Tessel on
-- another through the plug-in's side-chain bus: a tone on track 2 under a band that is dynamic and
-- keyed on the side chain, and a send from track 1, whose tone is switched on and off. Prints the
-- peak level of track 2 in dBFS before, while and after the key plays.
-- Usage: ardour7-lua side-chain-session.lua SESSION_FOLDER
local session_folder = assert(arg and arg[1], "usage: ardour7-lua side-chain-session.lua SESSION_FOLDER")
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:set_sample_rate(48000)
AudioEngine:start(false)
local s = create_session(session_folder, "side-chain", 48000)
assert(s, "no session")

local tracks = s:new_audio_track(2, 2, nil, 2, "Track", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local keyTrack, keyedTrack = tracks:front(), tracks:back()
for t in tracks:iter() do
	t:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
end

-- Ardour's own sine generator on each track, at the band's 80 Hz.
local function tone(track, gainDb)
	local generator = ARDOUR.LuaAPI.new_luaproc(s, "SinGen")
	track:add_processor_by_index(generator, 0, nil, true)
	ARDOUR.LuaAPI.set_processor_param(generator, 0, 80)
	ARDOUR.LuaAPI.set_processor_param(generator, 1, gainDb)
	return generator
end
local key = tone(keyTrack, -90)
tone(keyedTrack, -20)

local eq = ARDOUR.LuaAPI.new_plugin(s, "Orvane Tessel", ARDOUR.PluginType.VST3, "")
assert(not eq:isnil(), "Orvane Tessel (VST3) not found")
keyedTrack:add_processor_by_index(eq, 1, nil, true)
-- Band 1 (a bell at 80 Hz, range -6 dB) dynamic, keyed on the side chain, threshold -30 dB.
local wanted = { ["Band 1 Dyn On"] = 1.0, ["Band 1 Sidechain"] = 1.0, ["Band 1 Thresh"] = 0.5 }
local plugin = eq:to_insert():plugin(0)
for i = 0, plugin:parameter_count() - 1 do
	local _, descriptor = plugin:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
	local value = wanted[descriptor[2].label]
	if value ~= nil then
		ARDOUR.LuaAPI.set_processor_param(eq, i, value)
	end
end

-- The side chain as a user makes it: a side-chain input on the plug-in, fed by a send from track 1.
assert(keyedTrack:add_sidechain(eq), "Ardour offers no side chain for the plug-in")
local send = ARDOUR.LuaAPI.new_send(s, keyTrack, keyTrack:amp())
assert(not send:isnil(), "no send")
local from, to = send:to_send():output(), eq:to_insert():sidechain_input()
for channel = 0, 1 do
	from:nth(channel):connect(to:nth(channel):name())
end

local function levelAfter(seconds)
	ARDOUR.LuaAPI.usleep(math.floor(seconds * 1000000))
	return keyedTrack:peak_meter():meter_level(0, ARDOUR.MeterType.MeterPeak)
end
s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
local before = levelAfter(1.5)
ARDOUR.LuaAPI.set_processor_param(key, 1, -6)
local keyed = levelAfter(1.5)
ARDOUR.LuaAPI.set_processor_param(key, 1, -90)
local after = levelAfter(2.5)
print(string.format("keyed track peak: %.2f %.2f %.2f dBFS", before, keyed, after))
s:save_state("", false, false, false, false, false)
close_session()
