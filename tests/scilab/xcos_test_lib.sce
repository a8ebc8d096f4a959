// Helpers for the tests of portavo's Xcos blocks: diagrams built by a script
// and simulated with scicos_simulate(..., "nw") (Xcos's simulator, without
// its editor). Exec'd after portavo_test_lib.sce, whose loader.sce links the
// blocks' computational functions.

// The blocks' interface functions, as the toolbox's macros hold them.
getd(getenv("PORTAVO_TESTS_DIR") + "/../../toolbox/macros");
loadXcosLibs();
loadScicos();

// Diagrams are made with the toolbox's portavo_xcos_block, portavo_xcos_clock
// and portavo_xcos_diagram.

// Runs a diagram as the tests do; the variables that its To workspace blocks
// fill come back in `recorded` (a struct field per name), and the wall time
// it took in `seconds`.
function [recorded, seconds] = run_diagram(scs_m, names)
    tic();
    Info = scicos_simulate(scs_m, list(), "nw");
    seconds = toc();
    recorded = struct();
    for k = 1:size(names, "*")
        if isdef("tows_" + names(k)) then
            execstr("recorded(names(k)) = tows_" + names(k) + ";");
        else
            recorded(names(k)) = struct("values", [], "time", []);
        end
    end
endfunction

// A To workspace block that keeps up to 1000 samples, which run_diagram
// returns as field `name` (in variable tows_<name>: TOWS_c refuses the name
// of a variable that the script has).
function blk = xcos_record(name)
    blk = portavo_xcos_block("TOWS_c", ["1000"; "tows_" + name; "0"]);
endfunction

// The error that running the diagram raises ("" when none).
function message = xcos_error(scs_m)
    message = "";
    try
        Info = scicos_simulate(scs_m, list(), "nw");
    catch
        message = strcat(lasterror(), " ");
    end
endfunction

// Whether `link` can be opened now (nothing holds it), by open_serial.
function free = line_is_free(link)
    free = %t;
    try
        h = open_serial(4, link, 9600);
        close_serial(h);
    catch
        free = %f;
    end
endfunction

// The readings that a simulator started with --served FILE served, in order.
function readings = served_readings(file)
    readings = [];
    if isfile(file) then
        lines = mgetl(file);
        if ~isempty(lines) then readings = strtod(lines); end
    end
endfunction
