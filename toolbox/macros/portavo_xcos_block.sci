// A block for a diagram made by a script (no palette needed):
//   blk = portavo_xcos_block("PORTAVO_QUERY", ["/dev/ttyUSB0"; "9600"])
// makes the block `name` (any Xcos block: PORTAVO_QUERY, CLOCK_c, TOWS_c,
// ...) with the values of its dialog in `values`, a column of texts as the
// dialog shows them, in its order; values not given, or "", keep the
// block's defaults. A value that the dialog refuses is an error here.
function blk = portavo_xcos_block(name, values)
    if argn(2) < 2 then values = []; end
    loadXcosLibs();
    execstr("blk = " + name + "(""define"");");
    for k = 1:size(values, "*")
        if values(k) <> "" then blk.graphics.exprs(k) = values(k); end
    end
    // Set as scicos_simulate sets it from its dialog's values, without the dialog.
    funcprot(0);
    global %scicos_prob;
    %scicos_prob = %f;
    %scicos_context = struct();
    getvalue = setvalue;
    scicos_getvalue = setvalue;
    deff("message(text)", "error(msprintf(""%s: %s"", name, strcat(text, "" "")))");
    execstr("blk = " + name + "(""set"", blk);");
endfunction
