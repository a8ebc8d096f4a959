// Every kind of Scilab value at every input position of every command, and
// wrong numbers of inputs and outputs, in real Scilab: each call gets its own
// error (message and number) or works as the README says, and Scilab goes on.

sim = sim_start("--mode echo");     // the device behind the port handle h
target = sim_start("--mode echo");  // the device that the open_serial cases open

// Handles for slots 0 to 3, to close whatever an open_serial case left there.
slot_h = list();
for k = 0:3
    slot_h(k + 1) = open_serial(k, target.link, 9600);
    close_serial(slot_h(k + 1));
end
closed_h = slot_h(4);  // slot 3: no case opens it again
h = open_serial(4, sim.link, 9600);
[lu_handle, lu_rank] = lufact(sparse([2 0; 0 3]));  // a pointer made elsewhere
deff("y = a_macro(x)", "y = x");

// One row a value, written as the Scilab expression that makes it; then what
// it gives as open_serial's slot, port and baud (the other inputs valid), as
// the port handle of every command, as write_serial's data, and as the byte
// count of read_serial and write_serial. The codes are spelled out in
// expected_error below; "ok" works, "okN" works on slot N (slot column) or
// reads N elements (count column); "-" is not tried (a small COM number may
// name a real port of this machine).
// A complex number is a double to Scilab: its real part is used. An integer
// type (int8 ... uint64) is not, and is refused like a text.
cases = [
//  value                  slot      port              baud        handle    data      count
    "%nan"                 "slot"    "port7"           "setstate"  "pointer" "bytes"   "count"
    "%inf"                 "slot"    "port7"           "setstate"  "pointer" "bytes"   "count"
    "-%inf"                "slot"    "port7"           "setstate"  "pointer" "bytes"   "count"
    "-0"                   "ok0"     "nodev:COM-0"     "setstate"  "pointer" "ok"      "ok0"
    "0.5"                  "ok0"     "nodev:COM0"      "setstate"  "pointer" "bytes"   "ok0"
    "-0.5"                 "ok0"     "nodev:COM-0"     "setstate"  "pointer" "bytes"   "ok0"
    "2^31"                 "slot"    "port7"           "ok"        "pointer" "bytes"   "count"
    "2^53"                 "slot"    "port7"           "setstate"  "pointer" "bytes"   "count"
    "1e308"                "slot"    "port7"           "setstate"  "pointer" "bytes"   "count"
    "[]"                   "double"  "double"          "double"    "pointer" "ok"      "double"
    "[1 2]"                "double"  "double"          "double"    "pointer" "ok"      "double"
    "[1 2; 3 4]"           "double"  "double"          "double"    "pointer" "size"    "double"
    "ones(1, 2, 2)"        "double"  "double"          "double"    "pointer" "size"    "double"
    "1+2*%i"               "ok1"     "-"               "ok"        "pointer" "bytes"   "ok1"
    "-5+3*%i"              "slot"    "nodev:COM-5"     "ok"        "pointer" "bytes"   "count"
    "int8(1)"              "double"  "double"          "double"    "pointer" "string"  "double"
    "uint8(1)"             "double"  "double"          "double"    "pointer" "string"  "double"
    "int16(1)"             "double"  "double"          "double"    "pointer" "string"  "double"
    "uint16(1)"            "double"  "double"          "double"    "pointer" "string"  "double"
    "int32(1)"             "double"  "double"          "double"    "pointer" "string"  "double"
    "uint32(1)"            "double"  "double"          "double"    "pointer" "string"  "double"
    "int64(1)"             "double"  "double"          "double"    "pointer" "string"  "double"
    "uint64(1)"            "double"  "double"          "double"    "pointer" "string"  "double"
    "%t"                   "double"  "double"          "double"    "pointer" "string"  "double"
    """no-such-port"""     "double"  "nodev:no-such-port" "double" "pointer" "ok"      "double"
    "[""a"" ""b""]"        "double"  "string"          "double"    "pointer" "string"  "double"
    "list(1)"              "double"  "double"          "double"    "pointer" "string"  "double"
    "struct(""a"", 1)"     "double"  "double"          "double"    "pointer" "string"  "double"
    "{1}"                  "double"  "double"          "double"    "pointer" "string"  "double"
    "%s"                   "double"  "double"          "double"    "pointer" "string"  "double"
    "sparse(1)"            "double"  "double"          "double"    "pointer" "string"  "double"
    "sin"                  "double"  "double"          "double"    "pointer" "string"  "double"
    "a_macro"              "double"  "double"          "double"    "pointer" "string"  "double"
    "lu_handle"            "double"  "double"          "double"    "handle"  "string"  "double"
    "closed_h"             "double"  "double"          "double"    "closed"  "string"  "double"
    "h"                    "double"  "double"          "double"    "ok"      "string"  "double"
];

// The error that `code` stands for at input `position` of `command`, as
// list(number, message); an empty list when the call works.
function e = expected_error(code, command, position)
    e = list();
    kind = strtok(code, ":");
    select kind
    case "slot" then
        e = list(999, "Wrong value for input argument #1: An integer from 0 to 4 expected.");
    case "port7" then
        e = list(999, "Wrong value for input argument #2: A port number of at most 7 digits expected.");
    case "nodev" then
        e = list(999, "Serial port " + part(code, 7:length(code)) + " does not exist.");
    case "setstate" then
        e = list(999, "Error setting state from " + target.link + ".");
    case "double" then
        number = 999;
        if command == "open_serial" then number = 77; end
        e = list(number, msprintf("Wrong type for input argument %d: A double expected.", position));
    case "string" then
        e = list(999, "Wrong type for input argument 2: A String expected.");
    case "pointer" then
        if command == "read_serial" then
            e = list(999, "Wrong type for input argument #1: A pointer expected.");
        else
            e = list(999, "Wrong type for input argument 1: A pointer expected.");
        end
    case "handle" then
        e = list(999, "Wrong value for input argument #1: A serial port handle expected.");
    case "count" then
        e = list(999, msprintf("Wrong value for input argument #%d: A non-negative integer expected.", position));
    case "bytes" then
        e = list(999, "Wrong value for input argument #2: Integers from 0 to 255 expected.");
    case "size" then
        e = list(999, "Wrong size for input argument #2: A row of byte values expected.");
    case "closed" then
        if command <> "close_serial" then e = list(999, "Serial port is not open."); end
    case "arity" then
        e = list(77, part(code, 7:length(code)));
    case "scilab" then
        e = list(999, part(code, 8:length(code)));
    end
endfunction

// Runs `instr` (which calls `command` with the value at `position`) and
// returns "" when it did what `code` says, else what went wrong. `check` is
// run after a call that works, and must leave `good` true.
function problem = try_case(instr, command, position, code, check)
    problem = "";
    e = expected_error(code, command, position);
    ierr = execstr(instr, "errcatch");
    [message, number] = lasterror();
    if size(e) == 0 then
        if ierr <> 0 then
            problem = msprintf("%s: expected to work, got error %d ""%s""", instr, number, message);
            return
        end
        good = %t;
        execstr(check);
        if ~good then problem = msprintf("%s: worked, but %s is false", instr, check); end
    elseif ierr == 0 then
        problem = msprintf("%s: worked, expected error %d ""%s""", instr, e(1), e(2));
    elseif number <> e(1) | message <> e(2) then
        problem = msprintf("%s: expected error %d ""%s"", got %d ""%s""", instr, e(1), e(2), number, message);
    end
endfunction

// Closes every slot that an open_serial case may have left open.
function release_slots()
    for k = 1:4
        if execstr("status_serial(slot_h(k))", "errcatch") == 0 then close_serial(slot_h(k)); end
    end
endfunction

function yes = slot_is_open(k)
    yes = execstr("status_serial(slot_h(k + 1))", "errcatch") == 0;
endfunction

problems = [];
tried = 0;
for row = 1:size(cases, 1)
    v = cases(row, 1);
    calls = list( ..
        list("p = open_serial(" + v + ", target.link, 9600)", "open_serial", 1, cases(row, 2)), ..
        list("p = open_serial(1, " + v + ", 9600)", "open_serial", 2, cases(row, 3)), ..
        list("p = open_serial(1, target.link, " + v + ")", "open_serial", 3, cases(row, 4)), ..
        list("r = read_serial(" + v + ", 2)", "read_serial", 1, cases(row, 5)), ..
        list("r = write_serial(" + v + ", ""ab"", 2)", "write_serial", 1, cases(row, 5)), ..
        list("[s, i, o] = status_serial(" + v + ")", "status_serial", 1, cases(row, 5)), ..
        list("flush_serial(" + v + ")", "flush_serial", 1, cases(row, 5)), ..
        list("close_serial(" + v + ")", "close_serial", 1, cases(row, 5)), ..
        list("r = write_serial(h, " + v + ", 2)", "write_serial", 2, cases(row, 6)), ..
        list("r = read_serial(h, " + v + ")", "read_serial", 2, cases(row, 7)), ..
        list("r = write_serial(h, ""ab"", " + v + ")", "write_serial", 3, cases(row, 7)));
    for c = 1:size(calls)
        instr = calls(c)(1);
        command = calls(c)(2);
        position = calls(c)(3);
        code = calls(c)(4);
        if code == "-" then continue; end
        check = "good = %t;";
        n = strtod(part(code, 3:length(code)));
        if part(code, 1:2) == "ok" & ~isnan(n) then
            if command == "open_serial" then
                check = "good = slot_is_open(" + string(n) + ");";
            elseif command == "read_serial" then
                check = "good = size(r, ""*"") == " + string(n) + ";";
            end
        end
        problems = [problems; try_case(instr, command, position, code, check)];
        tried = tried + 1;
        if command == "open_serial" then release_slots(); end
    end
    // The working handle was closed by its own close_serial case.
    if execstr("status_serial(h)", "errcatch") <> 0 then h = open_serial(4, sim.link, 9600); end
end

// Wrong numbers of inputs and outputs, and named inputs (which no command takes).
in_msg = "arity:Wrong number of input argument(s): %d expected.";
out_msg = "arity:Wrong number of output arguments: %d expected.";
arity = [
    "p = open_serial()"                             msprintf(in_msg, 3)
    "p = open_serial(1)"                            msprintf(in_msg, 3)
    "p = open_serial(1, target.link)"               msprintf(in_msg, 3)
    "p = open_serial(1, target.link, 9600, 0)"      msprintf(in_msg, 3)
    "[p, q] = open_serial(1, target.link, 9600)"    msprintf(out_msg, 1)
    "open_serial(1, target.link, 9600)"             msprintf(out_msg, 1)
    "close_serial()"                                msprintf(in_msg, 1)
    "close_serial(h, h)"                            msprintf(in_msg, 1)
    "[a, b] = close_serial(h)"                      msprintf(out_msg, 0)
    // One output of a command that gives none: Scilab's own error, after the call.
    "a = close_serial(closed_h)"                    "scilab:close_serial: Wrong number of output argument(s): 0 expected."
    "r = read_serial()"                             msprintf(in_msg, 2)
    "r = read_serial(h)"                            msprintf(in_msg, 2)
    "r = read_serial(h, 2, 2)"                      msprintf(in_msg, 2)
    "r = read_serial(h, count=2)"                   msprintf(in_msg, 2)
    "r = read_serial(h, 2, count=2)"                "ok"
    "[a, b, c] = read_serial(h, 2)"                 msprintf(out_msg, 2)
    "r = write_serial()"                            msprintf(in_msg, 3)
    "r = write_serial(h)"                           msprintf(in_msg, 3)
    "r = write_serial(h, ""ab"")"                   msprintf(in_msg, 3)
    "r = write_serial(h, ""ab"", 2, 2)"             msprintf(in_msg, 3)
    "[a, b] = write_serial(h, ""ab"", 2)"           msprintf(out_msg, 1)
    "s = status_serial()"                           msprintf(in_msg, 1)
    "s = status_serial(h, h)"                       msprintf(in_msg, 1)
    "[a, b, c, d] = status_serial(h)"               msprintf(out_msg, 3)
    "flush_serial()"                                msprintf(in_msg, 1)
    "flush_serial(h, h)"                            msprintf(in_msg, 1)
    "[a, b] = flush_serial(h)"                      msprintf(out_msg, 0)
    "a = flush_serial(h)"                           "scilab:flush_serial: Wrong number of output argument(s): 0 expected."
    "p = list_serial(1)"                            "scilab:Wrong value for input argument #1: ""all"" expected."
    "[a, b, c] = list_serial()"                     msprintf(out_msg, 2)
];
for row = 1:size(arity, 1)
    problems = [problems; try_case(arity(row, 1), "", 0, arity(row, 2), "good = %t;")];
    tried = tried + 1;
    release_slots();
end

// Scilab goes on, and the port handle still works.
assert_checkequal(write_serial(h, "ok", 2), 0);
wait_for_bytes(h, 2);
assert_checkequal(ascii(read_serial(h, 2)), "ok");
close_serial(h);
ludel(lu_handle);
sim_stop(sim);
sim_stop(target);

problems(problems == "") = [];
mprintf("%d calls with unusual inputs tried, %d did not do what was expected\n", tried, size(problems, "*"));
if problems <> [] then
    mprintf("%s\n", problems);
    error(problems(1));
end
