-- Wireshark dissector for the FFT2 datagrams that dulmo receives (and
-- fft2-sim sends, fft2-record records): one 1416-byte UDP datagram, all
-- fields little-endian.
--
--   0..7     centre frequency, MHz, float64
--   8..11    not read by receivers (fft2-sim: number of the transform)
--   12..15   even block number: sample rate, Hz; odd: window parameter; float32
--   16..19   transform offset: where the first value belongs in its transform
--   20..21   block number, consecutive, wrapping from 65535 to 0
--   22       even block number: channel code (magnitude: channels; negative:
--            float32 values, else int16); odd: log2 of N, the bins; int8
--   23       not read by receivers (fft2-sim: fault marks)
--   24..     348 float32 or 696 int16 sample values
--
-- Load it with `wireshark -X lua_script:dulmo-fft2.lua`, or put it (a link
-- to it) into a Lua plugin folder that `tshark -G folders` names. It takes
-- UDP port 50005 (dulmo's base port 50000 + 5); Preferences > Protocols >
-- FFT2, or `-o fft2.port:N`, choose another.

local DATAGRAM_BYTES = 1416
local HEADER_BYTES = 24
local DEFAULT_PORT = 50005

local fft2 = Proto("fft2", "dulmo FFT2 datagram")

local sample_types = { [0] = "int16", [1] = "float32" }

local f = {
    centre = ProtoField.double("fft2.centre_mhz", "Centre frequency (MHz)"),
    spare = ProtoField.uint32("fft2.spare", "Not read by receivers (bytes 8-11)", base.DEC, nil,
        nil, "fft2-sim puts the number of the transform holding the first value here"),
    sample_rate = ProtoField.float("fft2.sample_rate", "Sample rate (Hz)",
        "FFT2 input sample rate, even block numbers"),
    window = ProtoField.float("fft2.window_parameter", "Window parameter",
        "The sender's window; it sets the overlap of successive transforms (0: none). "
        .. "Odd block numbers"),
    offset = ProtoField.int32("fft2.transform_offset", "Transform offset (sample values)",
        base.DEC, nil, nil,
        "Position in its transform, counted in sample values, of the datagram's first value"),
    block = ProtoField.uint16("fft2.block", "Block number", base.DEC),
    parity = ProtoField.string("fft2.half", "Header half"),
    channel_code = ProtoField.int8("fft2.channel_code", "Channel code", base.DEC, nil, nil,
        "Magnitude: the number of channels; negative: float32 sample values, else int16. "
        .. "Even block numbers"),
    channels = ProtoField.uint8("fft2.channels", "Channels"),
    sample_type = ProtoField.string("fft2.sample_type", "Sample type"),
    log2n = ProtoField.int8("fft2.log2n", "log2 N", base.DEC, nil, nil,
        "log2 of N, the bins per channel. Odd block numbers"),
    bins = ProtoField.uint32("fft2.bins", "Bins per channel (N)"),
    mark = ProtoField.uint8("fft2.spare_byte", "Not read by receivers (byte 23)", base.HEX, nil,
        nil, "fft2-sim marks its faults here: 1 hostile offset, 2 short, 4 long, "
        .. "8 first after an offset jump"),
    samples = ProtoField.bytes("fft2.samples", "Sample values"),
    values = ProtoField.uint16("fft2.values", "Sample values in the datagram"),
    transform_values = ProtoField.uint32("fft2.transform_values",
        "Sample values per transform (V)"),
    transform_start = ProtoField.bool("fft2.transform_start", "First datagram of a transform"),
    expected = ProtoField.uint16("fft2.expected_block", "Expected block number"),
    missing = ProtoField.uint16("fft2.missing", "Datagrams missing before this one"),
    behind = ProtoField.uint16("fft2.behind", "Late: behind the highest block number by"),
    repeat_of = ProtoField.framenum("fft2.repeat_of", "Repeats the block number of frame"),
    previous = ProtoField.framenum("fft2.previous_frame", "Previous datagram of the stream"),
}
fft2.fields = f

local e = {
    gap = ProtoExpert.new("fft2.gap", "Block numbers skipped: datagrams lost",
        expert.group.SEQUENCE, expert.severity.WARN),
    repeated = ProtoExpert.new("fft2.repeat",
        "Block number repeated: datagram sent or received twice",
        expert.group.SEQUENCE, expert.severity.WARN),
    late = ProtoExpert.new("fft2.out_of_order",
        "Block number behind the highest: datagram out of order",
        expert.group.SEQUENCE, expert.severity.WARN),
    length = ProtoExpert.new("fft2.length", "Not 1416 bytes: receivers take it as it is",
        expert.group.MALFORMED, expert.severity.ERROR),
    offset = ProtoExpert.new("fft2.offset_outside", "Transform offset outside the transform",
        expert.group.PROTOCOL, expert.severity.WARN),
    retune = ProtoExpert.new("fft2.retune", "Centre frequency changed",
        expert.group.SEQUENCE, expert.severity.NOTE),
}
fft2.experts = { e.gap, e.repeated, e.late, e.length, e.offset, e.retune }

fft2.prefs.port = Pref.uint("UDP port", DEFAULT_PORT,
    "UDP port of the FFT2 stream: dulmo's base port + 5 (50005)")

-- Per stream (source to destination): the highest block number so far,
-- where each block number was last seen, the centre frequency and the
-- parameters seen so far.
-- Per frame: what the first pass found, for the passes after it, which may
-- visit frames in any order.
local streams, frames

function fft2.init()
    streams, frames = {}, {}
end

local function stream_key(pinfo)
    return tostring(pinfo.src) .. ":" .. pinfo.src_port .. ">" .. tostring(pinfo.dst) .. ":"
        .. pinfo.dst_port
end

-- The frame's place in its stream's sequence of block numbers: in order,
-- after a gap, a repeat of a block seen in the last half turn of the
-- numbers, or late (behind the highest, not seen); the centre it changed
-- from; and the parameters known once it is taken in.
local function first_pass(pinfo, block, even, byte, centre)
    local key = stream_key(pinfo)
    local s = streams[key]
    if not s then
        s = { count = 0, seen = {} }
        streams[key] = s
    end
    local r = {}
    s.count = s.count + 1
    if s.high then
        r.previous, r.expected = s.frame, (s.high + 1) % 65536
        local ahead = (block - r.expected) % 65536
        local seen = s.seen[block]
        if ahead ~= 0 and ahead < 32768 then
            r.missing = ahead
        elseif ahead ~= 0 and seen and s.count - seen.count < 32768 then
            r.repeat_of = seen.frame
        elseif ahead ~= 0 then
            r.behind = (s.high - block) % 65536
        end
        if ahead < 32768 then s.high = block end
    else
        s.high = block
    end
    -- A NaN centre never replaces the one in effect, as in the receivers.
    if s.centre and centre == centre and centre ~= s.centre then r.centre_before = s.centre end
    if centre == centre then s.centre = centre end
    s.seen[block] = { count = s.count, frame = pinfo.number }
    s.frame = pinfo.number
    if even then s.code = byte else s.log2n = byte end
    r.code, r.log2n = s.code, s.log2n
    return r
end

function fft2.dissector(tvb, pinfo, tree)
    local length = tvb:len()
    if length < HEADER_BYTES then return 0 end
    pinfo.cols.protocol = "FFT2"
    local t = tree:add(fft2, tvb())

    local block = tvb(20, 2):le_uint()
    local even = block % 2 == 0
    local byte = tvb(22, 1):int()
    local offset = tvb(16, 4):le_int()
    local centre = tvb(0, 8):le_float()
    local param = tvb(12, 4):le_float()

    local r = frames[pinfo.number]
    if not r then
        r = first_pass(pinfo, block, even, byte, centre)
        frames[pinfo.number] = r
    end

    local c = t:add_le(f.centre, tvb(0, 8))
    t:add_le(f.spare, tvb(8, 4))
    if even then
        t:add_le(f.sample_rate, tvb(12, 4))
    else
        t:add_le(f.window, tvb(12, 4))
    end
    t:add_le(f.offset, tvb(16, 4))
    local b = t:add_le(f.block, tvb(20, 2))
    t:add(f.parity, even and "even: sample rate, channels and sample type"
        or "odd: window parameter and log2 N"):set_generated()
    if even then
        t:add(f.channel_code, tvb(22, 1))
        t:add(f.channels, math.abs(byte)):set_generated()
        t:add(f.sample_type, sample_types[byte < 0 and 1 or 0]):set_generated()
    else
        t:add(f.log2n, tvb(22, 1))
        if byte >= 0 and byte < 31 then t:add(f.bins, 2 ^ byte):set_generated() end
    end
    t:add(f.mark, tvb(23, 1))

    -- The sample type and the size of a transform, from this datagram or
    -- the stream's earlier ones.
    local float_values = r.code and r.code < 0
    local per_value = r.code and (float_values and 4 or 2)
    local samples = length > HEADER_BYTES and t:add(f.samples, tvb(HEADER_BYTES))
    if samples and per_value then
        local count = math.floor((length - HEADER_BYTES) / per_value)
        samples:append_text(string.format(" (%d %s)", count, float_values and "float32" or "int16"))
        t:add(f.values, count):set_generated()
    end
    local outside = false
    if r.code and r.log2n and r.log2n >= 0 and r.log2n < 28 then
        local v = 2 * math.abs(r.code) * 2 ^ r.log2n
        t:add(f.transform_values, v):set_generated()
        if offset < 0 or offset >= v then
            outside = true
            t:add_proto_expert_info(e.offset,
                string.format("Transform offset %d outside the transform (0..%d)", offset, v - 1))
        end
    end
    t:add(f.transform_start, offset == 0):set_generated()

    local info = string.format("Block %u, offset %d, %.6f MHz", block, offset, centre)
    if even then
        info = info .. string.format(", %.0f Hz, %d channel%s %s", param, math.abs(byte),
            math.abs(byte) == 1 and "" or "s", sample_types[byte < 0 and 1 or 0])
    else
        info = info .. string.format(", window %g, N %d", param,
            byte >= 0 and byte < 31 and 2 ^ byte or 0)
    end

    if r.previous then
        t:add(f.previous, r.previous):set_generated()
        t:add(f.expected, r.expected):set_generated()
    end
    if r.missing then
        t:add(f.missing, r.missing):set_generated()
        b:add_proto_expert_info(e.gap,
            string.format("%d datagram%s missing: expected block %u, got %u",
                r.missing, r.missing == 1 and "" or "s", r.expected, block))
        info = info .. string.format(" [%d missing]", r.missing)
    elseif r.repeat_of then
        t:add(f.repeat_of, r.repeat_of):set_generated()
        b:add_proto_expert_info(e.repeated,
            string.format("Block %u again, as in frame %u", block, r.repeat_of))
        info = info .. " [repeated]"
    elseif r.behind then
        t:add(f.behind, r.behind):set_generated()
        b:add_proto_expert_info(e.late, string.format("Block %u after block %u", block,
            (r.expected - 1) % 65536))
        info = info .. " [out of order]"
    end
    if outside then info = info .. " [offset outside]" end
    if r.centre_before then
        c:add_proto_expert_info(e.retune, string.format("Centre frequency %.6f MHz, was %.6f MHz",
            centre, r.centre_before))
        info = info .. " [retuned]"
    end
    if length ~= DATAGRAM_BYTES then
        t:add_proto_expert_info(e.length,
            string.format("Datagram of %d bytes, not %d", length, DATAGRAM_BYTES))
        info = info .. string.format(" [%d bytes]", length)
    end
    pinfo.cols.info = info
    return length
end

local udp_port = DissectorTable.get("udp.port")
local registered = fft2.prefs.port
udp_port:add(registered, fft2)

function fft2.prefs_changed()
    if fft2.prefs.port ~= registered then
        udp_port:remove(registered, fft2)
        registered = fft2.prefs.port
        udp_port:add(registered, fft2)
    end
end
