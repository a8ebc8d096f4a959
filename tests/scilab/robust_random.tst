// Random calls: a seeded, bounded run of thousands of calls of every command
// with values drawn at random (good and bad, at every position, with wrong
// numbers of inputs and outputs) against simulated devices, one of which
// hangs up now and then. Scilab never crashes, every error is one of
// portavo's own, and every result is as documented.
// PORTAVO_RANDOM_CALLS and PORTAVO_RANDOM_SEED change the run.
exec(get_absolute_file_path("robust_random.tst") + "robust_helpers.sce", -1);
calls = strtod(getenv("PORTAVO_RANDOM_CALLS", "20000"));
seed = strtod(getenv("PORTAVO_RANDOM_SEED", "20240611"));
grand("setgen", "mt");
grand("setsd", seed);

flood1 = sim_start("--mode flood");
flood2 = sim_start("--mode flood");
echo = sim_start("--mode echo");
flaky = sim_start("--mode flood --hangup-after 200 --return-after 300");
fds_at_start = fd_count();

// A handle for each slot; slots 0 to 3 are open (again every few thousand
// calls, as closes and failed opens empty them), slot 4 is closed.
function sh = plug_in(old)
    for k = 1:size(old)
        close_serial(old(k));
    end
    sh = list();
    sh(5) = open_serial(4, echo.link, 9600);
    close_serial(sh(5));
    sh(1) = open_serial(0, flood1.link, 9600);
    sh(2) = open_serial(1, flood2.link, 115200);
    sh(3) = open_serial(2, echo.link, 9600);
    sh(4) = open_serial(3, flaky.link, 9600);
endfunction
sh = plug_in(list());
[lu_handle, lu_rank] = lufact(sparse([2 0; 0 3]));
deff("y = a_macro(x)", "y = x");
mputl("not a device", TMPDIR + "/a_file");

// Every value that a call may get, as the expressions that make them. Small
// positive numbers are never used as port numbers (COM1 and up may be real
// ports of this machine), and counts that are valid but large are left out
// (a read of a silent line waits 1 ms a byte): the load and fault tests
// cover long calls.
exprs = ["%nan"; "%inf"; "-%inf"; "-0"; "0.5"; "-0.5"; "2^31"; "2^31 - 1"; "2^53"; "1e308"; "-1"; "-5"
         "0"; "1"; "2"; "3"; "4"; "5"; "1.9"; "2.7"; "16"; "64"; "200"; "1000"; "9600"; "115200"; "300.9"
         "3+2*%i"; "9999999"; "1e7"
         "[]"; "[1 2]"; "[1 2; 3 4]"; "ones(1, 2, 2)"; "[0 255 65 10]"; "256"; "[1.5 2]"; "[3 4]''"; "zeros(1, 0)"
         "int8(1)"; "uint8(2)"; "int16(3)"; "uint16(4)"; "int32(5)"; "uint32(6)"; "int64(7)"; "uint64(8)"
         "%t"; "[%t %f]"
         """ab"""; """"""; "[""a"" ""b""]"; """é€"""; "strcat(repmat(""0123456789"", 1, 30))"; """*IDN?"" + ascii(10)"
         "flood1.link"; "flood2.link"; "echo.link"; "flaky.link"; """/dev/no-such-tty"""; "TMPDIR + ""/a_file"""; """/dev/null"""
         "list(1)"; "struct(""a"", 1)"; "{1}"; "%s"; "sparse(1)"; "sin"; "a_macro"; "lu_handle"
         "sh(1)"; "sh(2)"; "sh(3)"; "sh(4)"; "sh(5)"];
n_vals = size(exprs, "*");
vals = list();
reals = %nan * ones(1, n_vals);  // the real part of each real scalar
for i = 1:n_vals
    execstr("vals(i) = " + exprs(i) + ";");
    if type(vals(i)) == 1 & size(vals(i), "*") == 1 then reals(i) = real(vals(i)); end
end
function i = pick_any(kind)
    while %t
        i = floor(grand(1, 1, "def") * n_vals) + 1;
        r = reals(i);
        if kind == "port" & r >= 1 & r < 10000 then continue; end
        if kind == "count" & r > 4096 & r < 2^31 then continue; end
        return
    end
endfunction
// Each input kind draws mostly from the values that suit it.
suits = struct();
suits.slot = ["0"; "1"; "2"; "3"; "4"; "-0.5"; "1.9"; "5"; "-1"; "%nan"];
suits.port = ["flood1.link"; "flood2.link"; "echo.link"; "flaky.link"; "flood1.link"; "flood2.link"; "echo.link"; "flaky.link"; """/dev/no-such-tty"""; "TMPDIR + ""/a_file"""; "9999999"; "%nan"];
suits.baud = ["9600"; "115200"; "300.9"; "0"; "-1"; "2^31"; "2^53"; "%nan"];
suits.handle = ["sh(1)"; "sh(2)"; "sh(3)"; "sh(4)"; "sh(5)"];
suits.data = ["""ab"""; """"""; "[""a"" ""b""]"; """é€"""; "strcat(repmat(""0123456789"", 1, 30))"; "[0 255 65 10]"; "[]"; "256"; "[1 2; 3 4]"];
suits.count = ["0"; "1"; "2"; "2.7"; "16"; "64"; "-0.5"; "-1"; "%nan"; "%inf"; "2^31"; "1e308"];
for f = fieldnames(suits)'
    s = suits(f);
    at = [];
    for k = 1:size(s, "*")
        at = [at, find(exprs == s(k))];
    end
    assert_checkequal(size(at, "*"), size(s, "*"));
    suits(f) = at;
end
function i = pick(kind)
    s = suits(kind);
    if grand(1, 1, "def") < 0.9 then
        i = s(floor(grand(1, 1, "def") * size(s, "*")) + 1);
    else
        i = pick_any(kind);
    end
endfunction

// command, its inputs by kind, the outputs it gives, its weight in the draw
commands = list( ..
    list("open_serial", ["slot", "port", "baud"], 1, 0.015), ..
    list("close_serial", "handle", 0, 0.005), ..
    list("read_serial", ["handle", "count"], 2, 0.3), ..
    list("write_serial", ["handle", "data", "count"], 1, 0.3), ..
    list("status_serial", "handle", 3, 0.15), ..
    list("flush_serial", "handle", 0, 0.1), ..
    list("list_serial", [], 2, 0.05));
weights = [];
for c = 1:size(commands)
    weights = [weights, commands(c)(4)];
end
edges = cumsum(weights) / sum(weights);

ours = [
    "/^Wrong number of input argument\(s\): [0-3] expected\.$/"
    "/^Wrong number of input argument\(s\): 0 or 1 expected\.$/"
    "/^Wrong value for input argument #1: ""all"" expected\.$/"
    "/^Error listing serial ports: .+\.$/"
    "/^Wrong number of output arguments: [0-3] expected\.$/"
    "/^Wrong type for input argument #?[1-3]: A (double|String|pointer) expected\.$/"
    "/^Wrong value for input argument #1: An integer from 0 to 4 expected\.$/"
    "/^Wrong value for input argument #2: A port number of at most 7 digits expected\.$/"
    "/^Wrong value for input argument #[23]: A non-negative integer expected\.$/"
    "/^Wrong value for input argument #1: A serial port handle expected\.$/"
    "/^Wrong value for input argument #2: Text cannot be converted to bytes in the current locale\.$/"
    "/^Wrong value for input argument #2: Integers from 0 to 255 expected\.$/"
    "/^Wrong size for input argument #2: A row of byte values expected\.$/"
    "/^Serial port is not open\.$/"
    "/^Serial port .* does not exist\.$/"
    "/^Unknown Error\.$/"
    "/^Error (getting|setting) state from .+\.$/"
    "/^Error (reading from|writing to) serial port: .+\.$/"
    "/^Timeout writing to serial port: [0-9]+ of [0-9]+ bytes sent\.$/"
    "/^Error getting status of serial port\.$/"
    "/^Error flushing serial port\.$/"
    // Scilab's own, after one output was asked of a command that gives none.
    "/^(close|flush)_serial: Wrong number of output argument\(s\): 0 expected\.$/"
];
seen = zeros(size(ours, 1), 1);
problems = [];
worked = 0;
tic();
for call = 1:calls
    if modulo(call, 4000) == 0 then plug_in(sh); end
    c = find(grand(1, 1, "def") <= edges, 1);
    name = commands(c)(1);
    inputs = commands(c)(2);
    gives = commands(c)(3);
    // Mostly the right inputs; now and then one too few or too many.
    nin = size(inputs, "*");
    if grand(1, 1, "def") < 0.1 then nin = max(0, nin + floor(grand(1, 1, "def") * 3) - 1); end
    args = [];
    used = [];
    for k = 1:nin
        if k <= size(inputs, "*") then i = pick(inputs(k)); else i = pick_any(""); end
        args = [args, "vals(" + string(i) + ")"];
        used = [used, i];
    end
    // Mostly what the command gives; now and then more, or a statement.
    nout = min(gives, 1);
    x = grand(1, 1, "def");
    if x < 0.05 then nout = 0; elseif x < 0.1 then nout = floor(grand(1, 1, "def") * 5); end
    if nout == 0 then
        lhs = "";
    elseif nout == 1 then
        lhs = "o1 = ";
    else
        lhs = "[" + strcat("o" + string(1:nout), ", ") + "] = ";
    end
    arglist = "";
    if args <> [] then arglist = strcat(args, ", "); end
    instr = lhs + name + "(" + arglist + ")";
    clear o1 o2 o3 o4;
    if getenv("PORTAVO_RANDOM_TRACE", "") <> "" then t0 = toc(); end
    failed = execstr(instr, "errcatch") <> 0;
    if getenv("PORTAVO_RANDOM_TRACE", "") <> "" then mprintf("%5d %6.3f %s\n", call, toc() - t0, instr); end
    if failed then
        [message, number] = lasterror();
        message = strcat(message, " ");  // a port name may hold a line break
        hit = 0;
        for p = 1:size(ours, 1)
            if grep(message, ours(p), "r") <> [] then hit = p; break; end
        end
        if hit == 0 | and(number <> [77 999]) then
            problems = [problems; msprintf("%s: error %d ""%s"" is not one of ours", instr, number, message)];
        else
            seen(hit) = seen(hit) + 1;
        end
        continue;
    end
    worked = worked + 1;
    // What a call that worked gives.
    if name == "read_serial" & nout >= 1 then
        if o1 <> [] & (size(o1, 1) <> 1 | or(o1 < 0 | o1 > 255 | o1 <> round(o1))) then
            problems = [problems; instr + ": not a row of byte values"];
        end
        if nout == 2 & ~(o2 >= 0 & o2 <= size(o1, "*")) then
            problems = [problems; instr + ": a count of bytes beyond the row"];
        end
    elseif name == "write_serial" & nout == 1 then
        if o1 <> 0 then problems = [problems; instr + ": the result is not 0"]; end
    elseif name == "status_serial" & nout >= 1 then
        if o1 <> 0 then problems = [problems; instr + ": the status is not 0"]; end
        if nout >= 2 & ~(o2 >= 0) then problems = [problems; instr + ": a negative queue"]; end
    end
end
took = toc();

// Scilab goes on: every slot can be closed, opened again, and works.
for k = 1:5
    close_serial(sh(k));
end
for k = 0:4
    h = open_serial(k, echo.link, 9600);
    write_serial(h, "fine", 4);
    wait_for_bytes(h, 4);
    assert_checkequal(ascii(read_serial(h, 4)), "fine");
    close_serial(h);
end
assert_checkequal(fd_count(), fds_at_start);
ludel(lu_handle);
sim_stop(flood1);
sim_stop(flood2);
sim_stop(echo);
sim_stop(flaky);

mprintf("random calls: %d (seed %d) in %.0f s, %d worked, %d raised errors of portavo''s own:\n", ..
        calls, seed, took, worked, sum(seen));
for p = 1:size(ours, 1)
    if seen(p) > 0 then mprintf("  %6d  %s\n", seen(p), ours(p)); end
end
if problems <> [] then
    mprintf("%s\n", problems);
    error(problems(1));
end
