// pack_serial, unpack_serial and checksum_serial in real Scilab, against
// Python's struct, zlib and binascii (binary_reference.py): every type and
// byte order over its extremes, both ways; the checksums' catalogue check
// values; a large input; and the refusals, each naming what is wrong.

// Reals equal element for element, NaN for NaN and the sign of zeros too.
function same = same_reals(a, b)
    same = and(size(a) == size(b)) & type(a) == 1 & type(b) == 1;
    if same then
        same = and(isnan(a) == isnan(b)) & and(a(~isnan(a)) == b(~isnan(b))) & and(1 ./ a(a == 0) == 1 ./ b(b == 0));
    end
endfunction

function check_same(got, expected, what)
    if type(expected) == 8 then
        ok = typeof(got) == typeof(expected) & and(size(got) == size(expected));
        if ok then ok = and(got == expected); end
    else
        ok = same_reals(got, expected);
    end
    if ~ok then
        error(what + ": " + sci2exp(got) + " where " + sci2exp(expected) + " was expected");
    end
endfunction

// ---- every type and order, against struct ----
random_file = TMPDIR + "/random.bin";
large = grand(1, 1048576, "uin", 0, 255);
fd = mopen(random_file, "wb"); mput(large, "uc", fd); mclose(fd);
cases_file = TMPDIR + "/binary_cases.sce";
[out, status] = unix_g("python3 """ + getenv("PORTAVO_TESTS_DIR") + "/binary_reference.py"" " + cases_file + " " + random_file);
if status <> 0 then error("binary_reference.py failed: " + strcat(out, " ")); end
exec(cases_file, -1);

for c = cases
    check_same(pack_serial(c.values, c.type), c.bytes, "pack_serial(values, """ + c.type + """)");
    if ~isempty(c.reals) then
        check_same(pack_serial(c.reals, c.type), c.bytes, "pack_serial(reals, """ + c.type + """)");
    end
    check_same(unpack_serial(c.bytes, c.type), c.unpacked, "unpack_serial(bytes, """ + c.type + """)");
    check_same(unpack_serial(uint8(c.bytes), c.type), c.unpacked, "unpack_serial(uint8(bytes), """ + c.type + """)");
    // Taken column by column, as Scilab stores a matrix; an upper-case name is the same name.
    values = c.values;
    if modulo(size(values, "*"), 2) == 0 then
        check_same(pack_serial(matrix(values, 2, -1), convstr(c.type, "u")), c.bytes, "pack_serial(matrix, """ + c.type + """)");
    end
end
mprintf("%d types and byte orders agree with struct\n", size(cases));

// Integers of one type packed as another: only the range of the target counts.
check_same(pack_serial(int8([-128 127]), "int64be"), [255*ones(1, 7) 128 0 0 0 0 0 0 0 127], "int8 as int64be");
check_same(pack_serial(uint64(65535), "uint16"), [255 255], "uint64 as uint16");
check_same(pack_serial(int32(-2), "float32be"), [192 0 0 0], "int32 as float32");
check_same(pack_serial(uint64(0) - 1, "float32be"), [95 128 0 0], "the largest uint64 as float32: 2^64");
check_same(pack_serial([], "int16"), [], "nothing packed");
check_same(unpack_serial([], "float64"), [], "nothing unpacked");
check_same(unpack_serial(uint8([]), "int32"), [], "no uint8 unpacked");

// ---- checksums: the catalogue's check values over "123456789" ----
check = ascii("123456789");
catalogue = list("crc16/modbus", hex2dec("4B37"), "crc16/xmodem", hex2dec("31C3"), ..
                 "crc16/ccitt-false", hex2dec("29B1"), "crc32", hex2dec("CBF43926"), ..
                 "xor", hex2dec("31"), "lrc", hex2dec("23"), "sum8", hex2dec("DD"));
for i = 1:2:size(catalogue)
    kind = catalogue(i);
    field = strsubst(strsubst(kind, "/", "_"), "-", "_");
    assert_checkequal(checksum_serial(check, kind), catalogue(i + 1));
    assert_checkequal(checksum_serial(uint8(check), convstr(kind, "u")), catalogue(i + 1));
    assert_checkequal(checksum_serial(check, kind), checks(field)(1));
    // 1 MiB of random bytes, as the reals read_serial gives and as uint8.
    assert_checkequal(checksum_serial(large, kind), checks(field)(2));
    assert_checkequal(checksum_serial(uint8(large), kind), checks(field)(2));
end
// A Modbus frame with its CRC appended, low byte first, checks to 0; nothing gives the start value.
frame = [17 3 0 107 0 3];
assert_checkequal(checksum_serial([frame pack_serial(checksum_serial(frame, "crc16/modbus"), "uint16")], "crc16/modbus"), 0);
assert_checkequal(checksum_serial([], "crc16/modbus"), 65535);
assert_checkequal(checksum_serial([], "crc32"), 0);
assert_checkequal(checksum_serial([], "lrc"), 0);

// ---- large input: 1 MiB both ways, against Scilab's own arithmetic ----
words = unpack_serial(large, "uint16be");
assert_checkequal(size(words), [1 524288]);
assert_checkequal(double(words), large(1:2:$) * 256 + large(2:2:$));
signed = double(unpack_serial(uint8(large), "int16"));
expected = large(1:2:$) + 256 * large(2:2:$);
assert_checkequal(signed, expected - 65536 * (expected >= 32768));
assert_checkequal(pack_serial(words, "uint16be"), large);
reals = unpack_serial(large, "float64:hgfedcba");
assert_checkequal(pack_serial(reals(~isnan(reals)), "float64le"), matrix(matrix(large, 8, -1)(:, ~isnan(reals)), 1, -1));

// ---- a Modbus RTU exchange with the simulated transmitter, over a pseudo-terminal ----
function frame = with_crc(bytes)
    frame = [bytes, pack_serial(checksum_serial(bytes, "crc16/modbus"), "uint16")];
endfunction
// (The answer of `count` bytes is waited for, however long it takes.)
function [answer, n] = exchange(h, request, count)
    write_serial(h, request, size(request, "*"));
    wait_for_bytes(h, count);
    [answer, n] = read_serial(h, count);
    answer = answer(1:n);
endfunction
sim = sim_start("--mode modbus");
h = open_serial(0, sim.link, 19200);
[answer, n] = exchange(h, with_crc([17 3 pack_serial([0 7], "uint16be")]), 19);
assert_checkequal(n, 19);
assert_checkequal(checksum_serial(answer, "crc16/modbus"), 0);
assert_checkequal(answer(1:3), [17 3 14]);
assert_checkequal(unpack_serial(answer(4:7), "float32:abcd"), double(unpack_serial(pack_serial(23.7, "float32"), "float32")));
assert_checkequal(unpack_serial(answer(8:11), "float32:cdab"), unpack_serial(answer(4:7), "float32be"));
assert_checkequal(unpack_serial(answer(12:13), "uint16be"), uint16(250));
assert_checkequal(unpack_serial(answer(14:17), "uint32:abcd"), uint32(123456));
// Past the map: exception 2; another function: exception 1; a wrong CRC: no answer.
[answer, n] = exchange(h, with_crc([1 3 0 6 0 2]), 5);
assert_checkequal(answer, with_crc([1 131 2]));
[answer, n] = exchange(h, with_crc([1 6 0 1 0 3]), 5);
assert_checkequal(answer, with_crc([1 134 1]));
bad = with_crc([1 3 0 0 0 1]);
bad($) = 255 - bad($);
write_serial(h, bad, size(bad, "*"));
[answer, n] = read_serial(h, 7);
assert_checkequal(n, 0);
[answer, n] = exchange(h, with_crc([1 3 0 4 0 1]), 7);
assert_checkequal(answer, with_crc([1 3 2 0 250]));
close_serial(h);
sim_stop(sim);

// ---- refusals ----
// A type or checksum is named exactly, in any case: a name with a blank in
// it or around it is refused by all three commands, and the message shows
// the blank as it is (a tab, or anything else outside printable ASCII, as ?).
refusals = list( ..
    "pack_serial(32768, ""int16"")", "Wrong value for input argument #1: int16 takes integers from -32768 to 32767; element 1 is 32768.", ..
    "pack_serial([1 2; 3 -1], ""uint8"")", "Wrong value for input argument #1: uint8 takes integers from 0 to 255; element 4 is -1.", ..
    "pack_serial([0 1.5], ""int32"")", "Wrong value for input argument #1: int32 takes integers from -2147483648 to 2147483647; element 2 is 1.5.", ..
    "pack_serial([0 0 %nan], ""int64"")", "Wrong value for input argument #1: int64 takes integers from -9223372036854775808 to 9223372036854775807; element 3 is Nan.", ..
    "pack_serial(-%inf, ""int8"")", "Wrong value for input argument #1: int8 takes integers from -128 to 127; element 1 is -Inf.", ..
    "pack_serial(2^64, ""uint64"")", "Wrong value for input argument #1: uint64 takes integers from 0 to 18446744073709551615; element 1 is 18446744073709551616.", ..
    "pack_serial(2^63, ""int64"")", "Wrong value for input argument #1: int64 takes integers from -9223372036854775808 to 9223372036854775807; element 1 is 9223372036854775808.", ..
    "pack_serial(int8([5 -5]), ""uint32"")", "Wrong value for input argument #1: uint32 takes integers from 0 to 4294967295; element 2 is -5.", ..
    "pack_serial(uint64(0) - 1, ""int64"")", "Wrong value for input argument #1: int64 takes integers from -9223372036854775808 to 9223372036854775807; element 1 is 18446744073709551615.", ..
    "pack_serial(1e-300, ""uint16"")", "Wrong value for input argument #1: uint16 takes integers from 0 to 65535; element 1 is 1e-300.", ..
    "pack_serial(0.1, ""uint16"")", "Wrong value for input argument #1: uint16 takes integers from 0 to 65535; element 1 is 0.1.", ..
    "pack_serial(1 + %i, ""float64"")", "Wrong type for input argument #1: A real or integer matrix expected.", ..
    "pack_serial(""12"", ""uint8"")", "Wrong type for input argument #1: A real or integer matrix expected.", ..
    "pack_serial(%t, ""uint8"")", "Wrong type for input argument #1: A real or integer matrix expected.", ..
    "pack_serial(zeros(2, 2, 2), ""uint8"")", "Wrong size for input argument #1: A matrix of two dimensions expected.", ..
    "pack_serial(1, ""int24"")", "Wrong value for input argument #2: Unknown type ""int24"": int8, uint8, int16, uint16, int32, uint32, int64, uint64, float32 or float64 expected, followed by le, be or a byte order such as :cdab.", ..
    "pack_serial(1, ""float16"")", "Wrong value for input argument #2: Unknown type ""float16"": int8, uint8, int16, uint16, int32, uint32, int64, uint64, float32 or float64 expected, followed by le, be or a byte order such as :cdab.", ..
    "pack_serial(1, ""int16:cdab"")", "Wrong value for input argument #2: Unknown byte order in ""int16:cdab"": le, be, :ab or :ba expected after int16.", ..
    "pack_serial(1, ""float32:acbd"")", "Wrong value for input argument #2: Unknown byte order in ""float32:acbd"": le, be, :abcd, :dcba, :cdab or :badc expected after float32.", ..
    "pack_serial(1, ""int64:cdab"")", "Wrong value for input argument #2: Unknown byte order in ""int64:cdab"": le, be, :abcdefgh, :hgfedcba, :ghefcdab or :badcfehg expected after int64.", ..
    "pack_serial(1, ""uint8x"")", "Wrong value for input argument #2: Unknown byte order in ""uint8x"": le or be expected after uint8.", ..
    "pack_serial(1, ""int16 le"")", "Wrong value for input argument #2: Unknown byte order in ""int16 le"": le, be, :ab or :ba expected after int16.", ..
    "pack_serial(1, ""int16 "")", "Wrong value for input argument #2: Unknown byte order in ""int16 "": le, be, :ab or :ba expected after int16.", ..
    "unpack_serial([1 2], "" int16"")", "Wrong value for input argument #2: Unknown type "" int16"": int8, uint8, int16, uint16, int32, uint32, int64, uint64, float32 or float64 expected, followed by le, be or a byte order such as :cdab.", ..
    "pack_serial(1, ""int16"" + ascii(9))", "Wrong value for input argument #2: Unknown byte order in ""int16?"": le, be, :ab or :ba expected after int16.", ..
    "pack_serial(1, 16)", "Wrong type for input argument 2: A String expected.", ..
    "pack_serial(1, [""int8"", ""int16""])", "Wrong type for input argument 2: A String expected.", ..
    "unpack_serial([1 2 3], ""int16"")", "Wrong size for input argument #1: A multiple of 2 bytes expected for int16, not 3.", ..
    "unpack_serial(1:12, ""float64be"")", "Wrong size for input argument #1: A multiple of 8 bytes expected for float64, not 12.", ..
    "unpack_serial([1 2 256 -1], ""int16"")", "Wrong value for input argument #1: Integers from 0 to 255 expected; element 3 is 256.", ..
    "unpack_serial([1 0.5], ""int16"")", "Wrong value for input argument #1: Integers from 0 to 255 expected; element 2 is 0.5.", ..
    "unpack_serial([1 %nan], ""int16"")", "Wrong value for input argument #1: Integers from 0 to 255 expected; element 2 is Nan.", ..
    "unpack_serial([1; 2], ""int16"")", "Wrong size for input argument #1: A row of bytes expected.", ..
    "unpack_serial(int8([1 2]), ""int16"")", "Wrong type for input argument #1: A row of reals from 0 to 255 or of uint8 expected.", ..
    "unpack_serial(uint16([1 2]), ""int16"")", "Wrong type for input argument #1: A row of reals from 0 to 255 or of uint8 expected.", ..
    "unpack_serial(""ab"", ""int16"")", "Wrong type for input argument #1: A row of reals from 0 to 255 or of uint8 expected.", ..
    "unpack_serial([1 2] + %i, ""int16"")", "Wrong type for input argument #1: A row of reals from 0 to 255 or of uint8 expected.", ..
    "unpack_serial([1 2], ""uint17"")", "Wrong value for input argument #2: Unknown type ""uint17"": int8, uint8, int16, uint16, int32, uint32, int64, uint64, float32 or float64 expected, followed by le, be or a byte order such as :cdab.", ..
    "checksum_serial([1 2], ""crc16"")", "Wrong value for input argument #2: Unknown checksum ""crc16"": crc16/modbus, crc16/xmodem, crc16/ccitt-false, crc32, xor, lrc or sum8 expected.", ..
    "checksum_serial([1 2], ""crc16/Modbus "")", "Wrong value for input argument #2: Unknown checksum ""crc16/Modbus "": crc16/modbus, crc16/xmodem, crc16/ccitt-false, crc32, xor, lrc or sum8 expected.", ..
    "checksum_serial([1 2 -3], ""crc32"")", "Wrong value for input argument #1: Integers from 0 to 255 expected; element 3 is -3.", ..
    "checksum_serial(uint8([1 2; 3 4]), ""crc32"")", "Wrong size for input argument #1: A row of bytes expected.", ..
    "checksum_serial([1 2], 32)", "Wrong type for input argument 2: A String expected.", ..
    "checksum_serial([1 2])", "Wrong number of input argument(s): 2 expected.", ..
    "pack_serial(1)", "Wrong number of input argument(s): 2 expected.", ..
    "unpack_serial([1 2], ""int16"", 3)", "Wrong number of input argument(s): 2 expected.");
for i = 1:2:size(refusals)
    assert_checkerror(refusals(i), refusals(i + 1));
end
// Nothing is returned by a refused call, and the session goes on.
assert_checkfalse(execstr("[a, b] = unpack_serial([1 2], ""int16"")", "errcatch") == 0);
assert_checkequal(unpack_serial([1 2], "int16"), int16(513));
