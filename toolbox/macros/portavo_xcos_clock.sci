// A clock for a diagram made by a script: Xcos's CLOCK_c, which activates
// the blocks joined to it every `period` seconds from `offset`.
//   blk = portavo_xcos_clock(0.1, 0)
function blk = portavo_xcos_clock(period, offset)
    loadXcosLibs();
    blk = CLOCK_c("define");
    for k = 1:size(blk.model.rpar.objs)
        o = blk.model.rpar.objs(k);
        if typeof(o) == "Block" then
            if o.gui == "EVTDLY_c" then
                o.graphics.exprs = [msprintf("%.17g", period); msprintf("%.17g", offset)];
                o.model.rpar = [period; offset];
                o.model.firing = offset;
                blk.model.rpar.objs(k) = o;
            end
        end
    end
endfunction
