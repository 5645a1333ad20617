-- Ardour's headless Lua session tool (ardour7-lua) with its dummy audio engine, running Tidewell.lv2
-- as a DAW user would, one phase per process (TW_PHASE):
--   record: make a session, record a take of noise on track "t", insert Tidewell on it, save the
--     snapshot "off"; record Tidewell's real-time output on track "rt-off"; load the preset
--     "Align 100 ms", record on "rt-on"; save.
--   reload: open that session in a new process (new plug-in instances restored from the session's
--     LV2 state) and record the real-time output again on "rt-reloaded".
--   export-off, export-on: open the snapshot "off" or the session and export it (freewheel).
--   codec: open the snapshot "off" while the companion-app simulator has chosen a codec for the
--     DAW output; record Tidewell's output on "rt-codec-off", then with the preset "Align 200 ms"
--     on "rt-codec-on".
-- Each export is a process of its own and its last act: Ardour 7.3 corrupts its heap around a
-- session's exports, with or without plug-ins.
-- Every take's two source files are listed in TW_DIR/takes-<track>.txt.
local dir = os.getenv("TW_DIR")
local phase = os.getenv("TW_PHASE")
local uri = os.getenv("TW_URI")
assert(dir and phase and uri, "TW_DIR, TW_PHASE and TW_URI must be set")

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy audio backend")
backend:set_device_name("Uniform White Noise")
backend:set_buffer_size(1024) -- room for a loaded machine
assert(AudioEngine:start(false) == 0, "the dummy audio engine did not start")

local function wait(seconds) ARDOUR.LuaAPI.usleep(math.floor(seconds * 1000000)) end

local function newTrack(s, name)
  local list = s:new_audio_track(2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
  assert(list:size() == 1, "cannot make track " .. name)
  return list:front()
end

local function listTake(track)
  local f = assert(io.open(dir .. "/takes-" .. track:name() .. ".txt", "w"))
  for r in track:playlist():region_list():iter() do
    local a = r:to_audioregion()
    f:write(a:source(0):to_filesource():path(), "\n", a:source(1):to_filesource():path(), "\n")
  end
  f:close()
end

-- Rolls from the start for `seconds` with only `track` recording.
local function record(s, track, seconds)
  track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
  s:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
  wait(0.5)
  s:maybe_enable_record(false)
  s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  wait(seconds)
  s:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  wait(1.0)
  s:disable_record(false, false)
  track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
  listTake(track)
end

-- Connects a track's two inputs to `ports` (a function of the channel) and nothing else. Ardour
-- connects a new track's inputs to the sound card by itself, a moment after making it.
local function connectInputs(track, ports)
  wait(0.5)
  for i = 0, 1 do
    local port = track:input():audio(i)
    port:disconnect_all()
    assert(port:connect(ports(i)) == 0, "cannot connect " .. track:name())
  end
  wait(0.2)
  for i = 0, 1 do
    local port = track:input():audio(i)
    assert(port:connected_to(ports(i)), track:name() .. " is not connected")
    assert(i == 0 or not port:connected_to(ports(0)), track:name() .. " has another input")
    if not ports(i):find("^system:") then
      assert(not port:connected_to("system:capture_" .. (i + 1)), track:name() .. " also records the sound card")
    end
  end
end

-- A recorder of track `source`'s output.
local function recorder(s, source, name)
  local track = newTrack(s, name)
  -- Muted: its playback must not reach the master bus of an export (recording is not muted).
  track:mute_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
  connectInputs(track, function(i) return source:name() .. "/audio_out " .. (i + 1) end)
  return track
end

local function export(s, region, name)
  os.execute("mkdir -p '" .. dir .. "/" .. name .. "'")
  local ex = s:simple_export()
  ex:set_name(name)
  ex:set_folder(dir .. "/" .. name)
  ex:set_range(region:position():samples(), region:position():samples() + region:length():samples())
  assert(ex:set_preset("6b1f7c2e-2a1d-4c55-9e52-0d7f3a1b7e01"), "no export preset")
  assert(ex:check_outputs(), "nothing to export")
  assert(ex:run_export(), "export " .. name .. " failed")
end

if phase == "record" then
  local s = create_session(dir .. "/sess", "sess", 48000)
  assert(s, "cannot create the session")
  local t = newTrack(s, "t")
  connectInputs(t, function(i) return "system:capture_" .. (i + 1) end)
  record(s, t, 1.5)
  local region
  for r in t:playlist():region_list():iter() do region = r end
  assert(region, "nothing recorded")
  -- Region fades would change the first and last samples played.
  region:to_audioregion():set_fade_in_active(false)
  region:to_audioregion():set_fade_out_active(false)

  local p = ARDOUR.LuaAPI.new_plugin(s, uri, ARDOUR.PluginType.LV2, "")
  assert(not p:isnil(), "Ardour cannot load " .. uri)
  assert(t:add_processor_by_index(p, 0, nil, true) == 0, "cannot insert the plug-in")
  local plug = p:to_insert():plugin(0)
  print("plug-in", plug:name(), plug:unique_id())

  s:save_state("off", false, false, false, false, false)
  record(s, recorder(s, t, "rt-off"), 2.0)
  local preset = plug:preset_by_label("Align 100 ms")
  assert(preset, "Ardour does not list the preset")
  assert(plug:load_preset(preset), "the preset did not load")
  record(s, recorder(s, t, "rt-on"), 2.0)
  s:save_state("", false, false, false, false, false)
  close_session()
elseif phase == "reload" then
  local s = load_session(dir .. "/sess", "sess")
  assert(s, "cannot open the session")
  local t = s:route_by_name("t"):to_track()
  assert(not t:isnil(), "no track t")
  record(s, recorder(s, t, "rt-reloaded"), 2.0)
  close_session()
elseif phase == "export-off" or phase == "export-on" then
  local s = load_session(dir .. "/sess", phase == "export-off" and "off" or "sess")
  assert(s, "cannot open the session")
  local t = s:route_by_name("t"):to_track()
  assert(not t:isnil(), "no track t")
  local region
  for r in t:playlist():region_list():iter() do
    if r:position():samples() == 0 then region = r end
  end
  assert(region, "the take is gone")
  export(s, region, phase)
  print("exported", phase)
  close_session()
elseif phase == "codec" then
  local s = load_session(dir .. "/sess", "off")
  assert(s, "cannot open the session")
  local t = s:route_by_name("t"):to_track()
  assert(not t:isnil(), "no track t")
  local plug = t:nth_plugin(0):to_insert():plugin(0)
  assert(plug:unique_id() == uri, "the track's first plug-in is " .. plug:unique_id())
  -- The link comes up and the codec is prepared while the engine runs.
  wait(3.0)
  record(s, recorder(s, t, "rt-codec-off"), 2.0)
  local preset = plug:preset_by_label("Align 200 ms")
  assert(preset, "Ardour does not list the preset")
  assert(plug:load_preset(preset), "the preset did not load")
  record(s, recorder(s, t, "rt-codec-on"), 2.0)
  close_session()
else
  error("TW_PHASE must be record, reload, export-off, export-on or codec")
end
print("done", phase)
