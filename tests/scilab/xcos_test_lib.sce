// Helpers for the tests of portavo's Xcos blocks: diagrams built by a script
// and simulated with scicos_simulate(..., "nw") (Xcos's simulator, without
// its editor). Exec'd after portavo_test_lib.sce, whose loader.sce links the
// blocks' computational functions.

// The blocks' interface functions, as the toolbox's macros hold them.
getd(getenv("PORTAVO_TESTS_DIR") + "/../../toolbox/macros");
loadXcosLibs();
loadScicos();

// A block made by its interface function, with the dialog's values `exprs`
// (a column of texts, as the dialog shows them; "" keeps the default);
// scicos_simulate sets each block from them.
function blk = xcos_block(name, values)
    execstr("blk = " + name + "(""define"");");
    for k = 1:size(values, "*")
        if values(k) <> "" then blk.graphics.exprs(k) = values(k); end
    end
    // Set now as the simulation will, so that a wrong value fails here.
    blk = xcos_set(name, blk);
endfunction

// The block set from its dialog's values, as scicos_simulate sets it; a
// value that the dialog refuses is an error.
function blk = xcos_set(name, blk)
    funcprot(0);
    global %scicos_prob;
    %scicos_prob = %f;
    %scicos_context = struct();
    getvalue = setvalue;
    scicos_getvalue = setvalue;
    deff("message(text)", "error(strcat(text, "" ""))");
    execstr("blk = " + name + "(""set"", blk);");
endfunction

// A diagram of `blocks` (a list) joined by `links`, one row each:
// [from block, its output, to block, its input, 1 for data or 5 for events].
function scs_m = xcos_diagram(blocks, links, final_time)
    scs_m = scicos_diagram();
    scs_m.props.tf = final_time;
    for k = 1:length(blocks)
        scs_m.objs(k) = blocks(k);
    end
    for k = 1:size(links, 1)
        kind = [1 1];
        if links(k, 5) == 5 then kind = [5 -1]; end
        scs_m.objs($ + 1) = scicos_link(xx = [0; 0], yy = [0; 0], ct = kind, ..
                                        from = [links(k, 1) links(k, 2) 0], to = [links(k, 3) links(k, 4) 1]);
    end
endfunction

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

// A clock (CLOCK_c): events every `period` s from `offset`.
function blk = xcos_clock(period, offset)
    blk = CLOCK_c("define");
    for k = 1:size(blk.model.rpar.objs)
        o = blk.model.rpar.objs(k);
        if typeof(o) == "Block" & o.gui == "EVTDLY_c" then
            o.graphics.exprs = [sci2exp(period); sci2exp(offset)];
            o.model.rpar = [period; offset];
            o.model.firing = offset;
            blk.model.rpar.objs(k) = o;
        end
    end
endfunction

// A To workspace block that keeps up to 1000 samples, which run_diagram
// returns as field `name` (in variable tows_<name>: TOWS_c refuses the name
// of a variable that the script has).
function blk = xcos_record(name)
    blk = xcos_block("TOWS_c", ["1000"; "tows_" + name; "0"]);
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
