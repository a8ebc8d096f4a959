// The binary data rows of the benchmark: unpack_serial and checksum_serial
// over 1 MiB of random bytes, against the same conversion written in Scilab
// (vectorised where Scilab can be: the unpacking; a loop over the bytes,
// table-driven, for a CRC, which Scilab cannot vectorise). Each figure is the
// median over the rounds. The Scilab CRC loop runs over 16 KiB, three times,
// and is scaled to 1 MiB. Run by bench/run.sh (or: scilab-cli -f bench/binary.sce with
// PORTAVO_BUILD_DIR set; PORTAVO_BENCH_SMOKE=1 for one tiny round).
exec(getenv("PORTAVO_BUILD_DIR") + "/loader.sce", -1);
smoke = getenv("PORTAVO_BENCH_SMOKE", "0") == "1";
rounds = 21;
loop_bytes = 16384;
if smoke then
    rounds = 1;
    loop_bytes = 256;
end
n = 1048576;
bytes = grand(1, n, "uin", 0, 255);

function t = timed(instr, rounds)
    times = zeros(1, rounds);
    for r = 1:rounds
        tic();
        execstr(instr);
        times(r) = toc();
    end
    t = median(times);
endfunction

// In Scilab: int16, little-endian.
function v = scilab_int16(b)
    v = b(1:2:$) + 256 * b(2:2:$);
    v = v - 65536 * (v >= 32768);
endfunction

// In Scilab: float32, little-endian, rebuilt from its fields (normal and
// subnormal numbers; Inf and NaN left out, which only makes it faster).
function v = scilab_float32(b)
    b0 = b(1:4:$); b1 = b(2:4:$); b2 = b(3:4:$); b3 = b(4:4:$);
    s = 1 - 2 * floor(b3 / 128);
    e = modulo(b3, 128) * 2 + floor(b2 / 128);
    m = modulo(b2, 128) * 65536 + b1 * 256 + b0;
    v = s .* ((e > 0) .* (1 + m / 8388608) .* 2 .^ (e - 127) + (e == 0) .* m * 2^-149);
endfunction

// In Scilab: CRC-16/MODBUS by table, a byte at a time.
function table = modbus_table()
    table = zeros(1, 256);
    for i = 0:255
        c = i;
        for k = 1:8
            if modulo(c, 2) == 1 then c = bitxor(floor(c / 2), 40961); else c = floor(c / 2); end
        end
        table(i + 1) = c;
    end
endfunction
function crc = scilab_crc16(b, table)
    crc = 65535;
    for x = b
        crc = bitxor(floor(crc / 256), table(bitand(bitxor(crc, x), 255) + 1));
    end
endfunction

// The Scilab versions compute what portavo does (where they are defined).
finite = unpack_serial(bytes, "float32");
ok = and(double(unpack_serial(bytes, "int16")) == scilab_int16(bytes));
mine = scilab_float32(bytes);
keep = ~isnan(finite) & ~isinf(finite);
ok = ok & and(mine(keep) == finite(keep));
table = modbus_table();
ok = ok & scilab_crc16(bytes(1:loop_bytes), table) == checksum_serial(bytes(1:loop_bytes), "crc16/modbus");
if ~ok then error("a Scilab version disagrees with portavo"); end

ms = 1000;
u16 = timed("unpack_serial(bytes, ""int16"");", rounds) * ms;
s16 = timed("scilab_int16(bytes);", rounds) * ms;
u32 = timed("unpack_serial(bytes, ""float32:cdab"");", rounds) * ms;
s32 = timed("scilab_float32(bytes);", rounds) * ms;
u8 = timed("unpack_serial(uint8(bytes), ""float32"");", rounds) * ms;
c16 = timed("checksum_serial(bytes, ""crc16/modbus"");", rounds) * ms;
c32 = timed("checksum_serial(bytes, ""crc32"");", rounds) * ms;
part = bytes(1:loop_bytes);
l16 = timed("scilab_crc16(part, table);", min(rounds, 3)) * ms * n / loop_bytes;

mprintf("\n| 1 MiB of bytes (reals 0-255) | portavo | in Scilab | target |\n|---|---|---|---|\n");
mprintf("| unpack int16 | %.2f ms | %.2f ms (vectorised), %.0fx | a few ms |\n", u16, s16, s16 / u16);
mprintf("| unpack float32 (`:cdab`) | %.2f ms | %.2f ms (vectorised, little-endian), %.0fx | a few ms |\n", u32, s32, s32 / u32);
mprintf("| unpack float32 from uint8, the conversion included | %.2f ms | | |\n", u8);
mprintf("| CRC-16/MODBUS | %.2f ms | %.0f ms (table-driven loop), %.0fx | well under 10 ms |\n", c16, l16, l16 / c16);
mprintf("| CRC-32 | %.2f ms | | well under 10 ms |\n", c32);
mprintf("\nbinary benchmark finished\n");
